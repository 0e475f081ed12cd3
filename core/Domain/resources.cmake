# The public suffix list is built into the core from the system's copy (Debian package
# "publicsuffix"). Without it the build stops: the program never runs on an empty list.
set(QG_PUBLIC_SUFFIX_LIST "/usr/share/publicsuffix/public_suffix_list.dat"
    CACHE FILEPATH "public_suffix_list.dat built into the core library")
if(NOT EXISTS "${QG_PUBLIC_SUFFIX_LIST}")
  message(FATAL_ERROR "The public suffix list is missing (${QG_PUBLIC_SUFFIX_LIST}). "
                      "Install the package publicsuffix (scripts/setup) or set QG_PUBLIC_SUFFIX_LIST.")
endif()

# It is parsed here, by the core's own parser built as a program of its own, into the
# lookup tables the core reads in place: no process parses it when it starts. The
# program is built plain (no sanitizer of the preset): it only runs during the build.
add_executable(qg-public-suffix-tables
  ${CMAKE_CURRENT_LIST_DIR}/PublicSuffixTables_tool.cpp ${CMAKE_CURRENT_LIST_DIR}/PublicSuffixList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Punycode.cpp ${CMAKE_CURRENT_LIST_DIR}/../Support/UnicodeText.cpp)
target_include_directories(qg-public-suffix-tables PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qg-public-suffix-tables PRIVATE ICU::uc ICU::data)

set(QG_PSL_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/Domain/PublicSuffixTables.cpp)
add_custom_command(
  OUTPUT ${QG_PSL_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/Domain
  COMMAND qg-public-suffix-tables ${QG_PUBLIC_SUFFIX_LIST} ${QG_PSL_SOURCE} builtInPublicSuffixTables
  DEPENDS ${QG_PUBLIC_SUFFIX_LIST} qg-public-suffix-tables
  COMMENT "Parsing public_suffix_list.dat into lookup tables"
  VERBATIM)
target_sources(quillgate-core PRIVATE ${QG_PSL_SOURCE})

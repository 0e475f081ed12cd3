# Runs at install time, when the prefix is known (`cmake --install --prefix DIR` may
# differ from the configured one): writes the desktop entry with the installed
# program's absolute path as its Exec, so that neither the desktop nor xdg-utils
# has to find the program on PATH, and installs it.
# Set by the caller: QG_DESKTOP_TEMPLATE, QG_DESKTOP_STAGED (the file written here),
# QG_BINDIR and QG_DATADIR (relative to the prefix, or absolute); QG_DESKTOP_PROGRAM, the
# program the entry starts (quillgate when not set).
foreach(dir QG_BINDIR QG_DATADIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

if(NOT QG_DESKTOP_PROGRAM)
  set(QG_DESKTOP_PROGRAM quillgate)
endif()
set(program "${QG_BINDIR}/${QG_DESKTOP_PROGRAM}")
# Characters that would need escaping on two levels in an Exec value.
if(program MATCHES "[\"`$\\%\n]")
  message(FATAL_ERROR "The desktop entry cannot name ${program}: install to a folder without \" ` $ \\ or %")
endif()
# Reserved characters: the path is quoted.
if(program MATCHES "[ \t'<>~|&;*?#()]")
  set(program "\"${program}\"")
endif()
set(QG_DESKTOP_EXEC "${program}")
configure_file("${QG_DESKTOP_TEMPLATE}" "${QG_DESKTOP_STAGED}" @ONLY)
file(INSTALL DESTINATION "${QG_DATADIR}/applications" TYPE FILE FILES "${QG_DESKTOP_STAGED}")

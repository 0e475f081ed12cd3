#pragma once

#include "Support/SharedLibrary.hpp"

#include <plist/plist.h>

namespace qg {

// libplist, loaded on the first XML property list read instead of with the program.
// The header gives the types and constants; every call goes through the table.
namespace PlistLibrary {

struct Functions {
    decltype(&::plist_from_xml) fromXML;
    decltype(&::plist_free) free;
    decltype(&::plist_get_node_type) getNodeType;
    decltype(&::plist_get_bool_val) getBoolVal;
    decltype(&::plist_get_uint_val) getUintVal;
    decltype(&::plist_get_real_val) getRealVal;
    decltype(&::plist_get_date_val) getDateVal;
    decltype(&::plist_get_string_ptr) getStringPtr;
    decltype(&::plist_get_data_ptr) getDataPtr;
    decltype(&::plist_array_get_size) arrayGetSize;
    decltype(&::plist_array_get_item) arrayGetItem;
    decltype(&::plist_dict_new_iter) dictNewIter;
    decltype(&::plist_dict_next_item) dictNextItem;
};

inline constexpr const char* soname = "libplist-2.0.so.3";

// The table, loaded on first use; SharedLibraryError when libplist cannot be loaded.
LazyLibrary<Functions>& library();

}  // namespace PlistLibrary
}  // namespace qg

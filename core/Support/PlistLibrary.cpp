/*
 * Fills the table of libplist function pointers by symbol name and hands out its one process-wide
 * instance through library().
 */
#include "Support/PlistLibrary.hpp"

namespace qg::PlistLibrary {

namespace {

void bind(const SharedLibrary& library, Functions& f) {
    library.bind(f.fromXML, "plist_from_xml");
    library.bind(f.free, "plist_free");
    library.bind(f.getNodeType, "plist_get_node_type");
    library.bind(f.getBoolVal, "plist_get_bool_val");
    library.bind(f.getUintVal, "plist_get_uint_val");
    library.bind(f.getRealVal, "plist_get_real_val");
    library.bind(f.getDateVal, "plist_get_date_val");
    // The pointer this returns lies inside the node and dies with it.
    library.bind(f.getStringPtr, "plist_get_string_ptr");
    library.bind(f.getDataPtr, "plist_get_data_ptr");
    library.bind(f.arrayGetSize, "plist_array_get_size");
    library.bind(f.arrayGetItem, "plist_array_get_item");
    // The iterator, and the keys the next function returns, are malloc memory: release them with
    // the C library's free, not with f.free, which takes nodes.
    library.bind(f.dictNewIter, "plist_dict_new_iter");
    library.bind(f.dictNextItem, "plist_dict_next_item");
}

}  // namespace

LazyLibrary<Functions>& library() {
    // Never destroyed: imports on pool threads may outlive main.
    static auto& instance = *new LazyLibrary<Functions>(soname, "The property-list library", bind);
    return instance;
}

}  // namespace qg::PlistLibrary

/*
 * Opens a library, looks up its functions by name, and turns a failure of either into one
 * exception worded in a single place.
 */
#include "Support/SharedLibrary.hpp"

#include <dlfcn.h>

namespace qg {

namespace {

// dlerror's text without the file name it starts with (the message names it already).
std::string loaderReason(const std::string& soname) {
    const char* text = dlerror();
    std::string reason = text ? text : "unknown error";
    if (reason.starts_with(soname + ": ")) reason.erase(0, soname.size() + 2);
    return reason;
}

}  // namespace

SharedLibrary::SharedLibrary(std::string soname, std::string kind)
    : soname_(std::move(soname)), kind_(std::move(kind)) {
    // RTLD_NOW makes an unresolved function fail here rather than at some later call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded afterwards.
    handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) fail(loaderReason(soname_));
}

void* SharedLibrary::address(const char* name) const {
    dlerror();
    void* found = dlsym(handle_, name);
    if (!found) fail(std::string("it has no function ") + name);
    return found;
}

void SharedLibrary::fail(const std::string& reason) const {
    throw SharedLibraryError(kind_ + " (" + soname_ + ") could not be loaded: " + reason + ".");
}

}  // namespace qg

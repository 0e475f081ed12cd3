#include "Support/CurlLibrary.hpp"

namespace qg::CurlLibrary {

namespace {

void bind(const SharedLibrary& library, Functions& f) {
    library.bind(f.globalInit, "curl_global_init");
    library.bind(f.easyInit, "curl_easy_init");
    library.bind(f.easyCleanup, "curl_easy_cleanup");
    library.bind(f.easySetopt, "curl_easy_setopt");
    library.bind(f.easyPerform, "curl_easy_perform");
    library.bind(f.easyGetinfo, "curl_easy_getinfo");
    library.bind(f.easyStrerror, "curl_easy_strerror");
    library.bind(f.slistAppend, "curl_slist_append");
    library.bind(f.slistFreeAll, "curl_slist_free_all");
    library.bind(f.url, "curl_url");
    library.bind(f.urlCleanup, "curl_url_cleanup");
    library.bind(f.urlSet, "curl_url_set");
    library.bind(f.urlGet, "curl_url_get");
    library.bind(f.free, "curl_free");
    // Once per load, under the table's lock: curl's global set-up is not for two threads at once.
    if (CURLcode code = f.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        throw SharedLibraryError("The network library (" + library.soname() +
                                 ") could not be started: " + f.easyStrerror(code) + ".");
}

}  // namespace

LazyLibrary<Functions>& library() {
    // Never destroyed: requests on pool threads may outlive main.
    static auto& instance = *new LazyLibrary<Functions>(soname, "The network library", bind);
    return instance;
}

}  // namespace qg::CurlLibrary

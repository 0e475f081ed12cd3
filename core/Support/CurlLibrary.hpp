#pragma once

#include "Support/SharedLibrary.hpp"

#include <curl/curl.h>

#include <type_traits>

namespace qg {

// libcurl, loaded and initialised on the first request instead of with the program
// (it brings two dozen libraries of its own). The header gives the types and
// constants; every call goes through the table.
namespace CurlLibrary {

struct Functions {
    decltype(&::curl_global_init) globalInit;
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_perform) easyPerform;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) urlCleanup;
    decltype(&::curl_url_set) urlSet;
    decltype(&::curl_url_get) urlGet;
    decltype(&::curl_free) free;

    // An option's value goes through `...`, so only the types curl reads there are
    // let through (a plain int would be read as a long).
    template <class T>
    CURLcode set(CURL* handle, CURLoption option, T value) const {
        static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> || std::is_pointer_v<T>,
                      "a curl option takes a long, a curl_off_t or a pointer");
        return easySetopt(handle, option, value);
    }
};

inline constexpr const char* soname = "libcurl.so.4";

// The table, loaded on first use; SharedLibraryError when libcurl cannot be loaded.
LazyLibrary<Functions>& library();

}  // namespace CurlLibrary
}  // namespace qg

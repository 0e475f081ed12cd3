/*
 * Prepares one libcurl handle for a request and reads its outcome. The constructor fetches the
 * function table, then creates the handle and sets its options; when either of the first two fails
 * it leaves a message in `failure_` and stops. While connecting, libcurl calls back into
 * openSocket, which can turn an address down.
 */
#include "Support/CurlRequest.hpp"

#include "Support/HTTPGet.hpp"

#include <sys/socket.h>

namespace qg {

CurlRequest::CurlRequest(const Settings& settings)
    : url_(settings.url), userAgent_(settings.userAgent), allowLocal_(settings.allowLocalAddresses) {
    std::string missing;
    library_ = CurlLibrary::library().tryGet(missing);
    if (!library_) {
        failure_ = missing;
        return;
    }
    curl_ = {library_->easyInit(), library_->easyCleanup};
    if (!curl_) {
        failure_ = "The network layer could not be started.";
        return;
    }
    // An empty `settings.resolve` leaves the list null, and the option is then not set. libcurl
    // does not copy the list, so `resolve_` has to last as long as the transfers using it.
    curl_slist* list = nullptr;
    for (const auto& entry : settings.resolve) list = library_->slistAppend(list, entry.c_str());
    resolve_ = {list, library_->slistFreeAll};

    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PROTOCOLS_STR, settings.protocols);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    set(CURLOPT_USERAGENT, userAgent_.c_str());
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(error_));
    set(CURLOPT_OPENSOCKETFUNCTION, &CurlRequest::openSocket);
    set(CURLOPT_OPENSOCKETDATA, this);
    if (resolve_) set(CURLOPT_RESOLVE, resolve_.get());
}

curl_socket_t CurlRequest::openSocket(void* request, curlsocktype purpose, curl_sockaddr* address) {
    auto* self = static_cast<CurlRequest*>(request);
    // Checked on the address about to be connected to, after name lookup, so a host name that
    // leads to a local address is refused as well.
    if (purpose == CURLSOCKTYPE_IPCXN && !self->allowLocal_ && HTTPGet::isLocalAddress(&address->addr)) {
        self->refusedLocal_ = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

std::string CurlRequest::errorText(CURLcode code) const {
    // The buffer stays empty when libcurl has no details to give; the general text for the code
    // serves then.
    return error_[0] ? std::string(error_) : std::string(library_->easyStrerror(code));
}

// Needs a handle, so not for use after a failed construction. Gives 0 when no response code was
// received.
long CurlRequest::status() const {
    long status = 0;
    library_->easyGetinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace qg

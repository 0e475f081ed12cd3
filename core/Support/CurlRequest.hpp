#pragma once

#include "Support/CurlLibrary.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// One libcurl transfer, set up with what every request of ours has: the given
// protocols only, redirects never followed, no proxy (nor one from the environment),
// no .netrc, no signals, a limit for the whole transfer and one for connecting, our
// user agent, curl's error text kept, and connections to loopback, private and
// link-local addresses refused unless allowed. The caller adds what is its own
// (method, headers, callbacks) and performs it. Not movable: curl holds its address.
class CurlRequest {
  public:
    struct Settings {
        std::string url;
        // curl's list of protocols, e.g. "http,https".
        const char* protocols = "https";
        std::chrono::milliseconds timeout{0};
        std::chrono::milliseconds connectTimeout{0};
        std::string userAgent;
        // Whether loopback, private and link-local addresses may be connected to.
        bool allowLocalAddresses = false;
        // Fixed addresses in the form "HOST:PORT:ADDRESS" (curl's resolve list).
        std::vector<std::string> resolve;
    };

    // `failure()` says why when the request could not be set up (libcurl missing).
    explicit CurlRequest(const Settings& settings);
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    const std::optional<std::string>& failure() const { return failure_; }
    const CurlLibrary::Functions& library() const { return *library_; }
    CURL* handle() const { return curl_.get(); }
    template <class T>
    void set(CURLoption option, T value) const {
        library_->set(curl_.get(), option, value);
    }

    CURLcode perform() const { return library_->easyPerform(curl_.get()); }
    // Whether the transfer failed because the address was a local one that is not allowed.
    bool refusedLocal() const { return refusedLocal_; }
    // What went wrong in a transfer that ended with `code`: curl's own text.
    std::string errorText(CURLcode code) const;
    // The response's status code; 0 without one.
    long status() const;

  private:
    static curl_socket_t openSocket(void* request, curlsocktype purpose, curl_sockaddr* address);

    const CurlLibrary::Functions* library_ = nullptr;
    std::unique_ptr<CURL, void (*)(CURL*)> curl_{nullptr, nullptr};
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> resolve_{nullptr, nullptr};
    char error_[CURL_ERROR_SIZE] = {};
    std::string url_;
    std::string userAgent_;
    bool allowLocal_ = false;
    bool refusedLocal_ = false;
    std::optional<std::string> failure_;
};

}  // namespace qg

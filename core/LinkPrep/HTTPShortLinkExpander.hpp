#pragma once

#include "LinkPrep/ShortLinkExpanding.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qg {

// Expands short links over HTTP with libcurl. Redirects are read from the
// "Location" header, never followed by the network layer, and only hosts of the
// short-link table are ever asked; the destination itself is never requested. No
// cookies, cache, credentials or proxies; every request carries the user agent
// "QuillGate link expander". Connections to local or private addresses are
// refused unless the configuration allows them.
class HTTPShortLinkExpander : public ShortLinkExpanding {
  public:
    struct Configuration {
        // Fixed addresses in the form "HOST:PORT:ADDRESS" (as curl's resolve list).
        std::vector<std::string> resolve;
        // Whether loopback, private and link-local addresses may be connected to.
        bool allowLocalAddresses = false;
    };

    // What every request of one expander shares.
    struct Session {
        std::chrono::nanoseconds timeout;
        Configuration configuration;
        std::string userAgent = "QuillGate link expander";
    };

    struct Response {
        long status = 0;
        std::optional<std::string> location;  // the raw "Location" header, trimmed
    };
    struct Failure {
        std::string description;
    };

    HTTPShortLinkExpander(int maxHops, std::chrono::nanoseconds timeout,
                          std::optional<Configuration> configuration = std::nullopt);

    // The hop loop under the time limit: the input and "timed out" when the limit ends first.
    ShortLinkExpansion expand(const URL& url) const override;

    // The hop loop without a time limit of its own (each request still has the session's).
    static ShortLinkExpansion follow(const URL& url, const Session& session, int maxHops);
    // The response headers of one URL: HEAD, or a GET cut off after its headers when
    // the server refuses HEAD (400, 403, 405, 501).
    static std::variant<Response, Failure> headers(const URL& url, const Session& session);

    int maxHops() const { return maxHops_; }
    std::chrono::nanoseconds timeout() const { return session_->timeout; }

  private:
    int maxHops_;
    std::shared_ptr<const Session> session_;
};

}  // namespace qg

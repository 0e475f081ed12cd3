#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sockaddr;

namespace qg {

// Plain GET requests over libcurl for the lookups that run without the user asking
// (and POSTs of a body, for reports the user sends): https only, no proxy, no credentials (no .netrc, no cookies),
// redirects never followed, one constant user agent, a size cap on the answer, and no connection to a loopback, private
// or link-local address unless the configuration allows it.
namespace HTTPGet {

inline constexpr const char* userAgent = "QuillGate";

// Where requests go; tests point names at a loopback server here.
struct Configuration {
    // Fixed addresses in the form "HOST:PORT:ADDRESS" (as curl's resolve list).
    std::vector<std::string> resolve;
    // Certificate authorities to trust instead of the system's.
    std::optional<std::filesystem::path> caFile;
    // Whether loopback, private and link-local addresses may be connected to.
    bool allowLocalAddresses = false;
    // Whether plain http may be used (only ever towards a loopback server of a test).
    bool allowPlainHTTP = false;
};

struct Request {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    // When set, the request is a POST of this body.
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{5000};
    // Stalls longer than this end the transfer (for long downloads; zero: not watched).
    std::chrono::milliseconds stallTimeout{0};
    size_t maxBytes = 4u << 20;
    // When set, the body goes to this file instead of memory.
    std::optional<std::filesystem::path> toFile;
    // Set from another thread to stop the transfer.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

struct Response {
    long status = 0;
    std::string body;  // empty when written to a file
};

struct Failure {
    enum class Kind { network, tooLarge, localAddress, cancelled, timedOut };
    Kind kind = Kind::network;
    std::string description;
};

std::variant<Response, Failure> get(const Request& request, const Configuration& configuration);

// Whether a host name may be asked for by an automatic lookup: letters, digits and
// hyphens in labels of 1 to 63 characters, not starting or ending with a hyphen, at
// least two labels and a last label that is not all digits. IP literals in any
// spelling fail.
bool isDNSName(std::string_view host);

// Addresses of this machine, the local network, link-local, multicast and reserved
// ranges: what automatic lookups never connect to.
bool isLocalAddress(const sockaddr* address);

// The text of a refused connection to such an address.
inline constexpr const char* localAddressText = "The server's name leads to a local or private address.";

}  // namespace HTTPGet
}  // namespace qg

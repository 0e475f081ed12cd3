#pragma once

#include "SiteInfo/CertificateReport.hpp"
#include "Support/HTTPGet.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace qg {

// Which certificate the server of a host presents and whether this system trusts it
// for that host. A TLS handshake only: the connection is closed right after it, no
// request is ever sent and nothing is read beyond the handshake.
namespace TLSProbe {

inline constexpr int port = 443;
inline constexpr std::chrono::milliseconds timeout{5000};

struct Options {
    // Fixed addresses ("HOST:PORT:ADDRESS"), certificate authorities to trust instead of
    // the system's, and whether local and private addresses may be connected to.
    HTTPGet::Configuration configuration;
    // Set from another thread to give the probe up.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// Probes `host` (a link's host, possibly internationalised) on `port`. The whole probe,
// name lookup excepted, ends within `limit`. Throws SiteInfoError: `noHost`, `network`
// (no connection, no handshake, cancelled, a local address refused) and
// `invalidResponse` (a handshake without a certificate).
CertificateReport fetch(std::string_view host, int port, std::chrono::milliseconds limit, const Options& options = {});

// What `fetch` reports of a leaf certificate, here given in DER form, that stood alone in
// its chain and was not trusted. Nothing when the bytes are no certificate; throws
// SiteInfoError::network when OpenSSL cannot be loaded.
std::optional<CertificateReport> describe(std::string_view der);

}  // namespace TLSProbe
}  // namespace qg

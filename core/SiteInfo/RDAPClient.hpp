#pragma once

#include "Domain/PublicSuffixList.hpp"
#include "SiteInfo/DomainRegistration.hpp"
#include "Support/HTTPGet.hpp"
#include "Support/Time.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The RDAP services of the top-level domains, from IANA's bootstrap file for DNS
// (RFC 9224): lowercase suffix -> base URLs in file order.
struct RDAPBootstrap {
    // The bootstrap file's address; the only place it is named.
    static constexpr const char* source = "https://data.iana.org/rdap/dns.json";

    std::map<std::string, std::vector<std::string>> servers;
    bool operator==(const RDAPBootstrap&) const = default;

    // Reads a bootstrap file. Throws SiteInfoError::invalidResponse when it is not of
    // the file's shape or names no suffix at all.
    static RDAPBootstrap read(std::string_view data);

    // The https base URL for the longest listed suffix of `name` that has services;
    // nothing when that suffix has no https service or no suffix is listed.
    std::optional<std::string> baseURL(std::string_view name) const;
};

// One GET request of a lookup and its answer.
struct RDAPRequest {
    std::string url;
    std::chrono::milliseconds timeout;
};
struct RDAPResponse {
    long status = 0;
    std::string body;
};
// Performs one request; throws SiteInfoError (`network`, `invalidResponse`).
using RDAPFetch = std::function<RDAPResponse(const RDAPRequest&)>;

// Looks up who registered a host's domain: the registrable domain, its registry's
// RDAP service from the bootstrap file (cached for seven days), the registry's
// answer and, when that withholds the holder, the registrar's own record. Each
// request has its own limit and all of them share one deadline. Holds no mutable
// state; copies may run at once.
class RDAPClient {
  public:
    static constexpr std::chrono::seconds cacheLifetime{604800};
    static constexpr std::chrono::milliseconds requestTimeout{5000};
    static constexpr std::chrono::milliseconds lookupDeadline{12000};

    struct Options {
        std::string bootstrapSource = RDAPBootstrap::source;
        std::chrono::milliseconds requestTimeout = RDAPClient::requestTimeout;
        std::chrono::milliseconds deadline = lookupDeadline;
        Clock clock = systemClock();
    };

    RDAPClient(std::optional<std::filesystem::path> cacheFile, const PublicSuffixList& psl, RDAPFetch fetch);
    RDAPClient(std::optional<std::filesystem::path> cacheFile, const PublicSuffixList& psl, RDAPFetch fetch,
               Options options);

    // The registration of the host's domain. Throws SiteInfoError.
    DomainRegistration lookup(std::string_view host) const;

    // The name to look up: the registrable domain of the host's ASCII form, made of
    // letters, digits and hyphens only. Throws SiteInfoError (`noHost`, `ipAddress`,
    // `noRegistrableDomain`).
    std::string registrableDomain(std::string_view host) const;

    // The bootstrap: the cache file while younger than `cacheLifetime`, else a fresh
    // download (stored in the cache), else the older cache. Throws SiteInfoError.
    RDAPBootstrap bootstrap() const;

  private:
    using Deadline = std::chrono::steady_clock::time_point;
    RDAPBootstrap bootstrap(Deadline deadline) const;
    RDAPResponse fetch(const std::string& url, Deadline deadline) const;

    std::optional<std::filesystem::path> cacheFile_;
    const PublicSuffixList* psl_;
    RDAPFetch fetch_;
    Options options_;
};

namespace SiteInfo {
// "cache/rdap-dns.json" in the data folder.
std::filesystem::path bootstrapCache(const std::filesystem::path& dataFolder);
// Requests over the network, with the RDAP "Accept" header and a cap on the answer.
RDAPFetch networkFetch(HTTPGet::Configuration configuration);
RDAPFetch networkFetch();
}  // namespace SiteInfo

}  // namespace qg

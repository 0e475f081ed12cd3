/*
 * Finds the registration of a host's domain over RDAP. lookup reduces the host to its registrable
 * domain, picks a service for it from the bootstrap list, asks that service and, where the holder
 * is missing, may ask the registrar's record and merge it. One deadline, set when lookup begins,
 * covers all these requests. The list comes from the cache file while that is recent, else from
 * the network, with the old copy as a fallback. Requests go through the fetch function given to
 * the constructor; networkFetch makes one that uses HTTPGet.
 */
#include "SiteInfo/RDAPClient.hpp"

#include "Model/URL.hpp"
#include "Safety/DomainSafety.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"
#include "Support/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qg {

namespace {

// 4 MiB. It limits the cache file when read and also every answer fetched through networkFetch,
// domain records included.
constexpr size_t maxBootstrapBytes = 4u << 20;
constexpr const char* accept = "Accept: application/rdap+json, application/json";

bool isTextList(const nlohmann::json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); });
}

// Gives nothing for any other scheme, so it serves as the https filter for both the listed
// services and the registrar's link.
std::optional<std::string> httpsHost(const std::string& address) {
    auto url = URL::parse(address);
    if (!url || url->scheme() != "https" || !url->host()) return std::nullopt;
    return url->host();
}

}  // namespace

RDAPBootstrap RDAPBootstrap::read(std::string_view data) {
    auto file = nlohmann::json::parse(data, nullptr, false);
    if (file.is_discarded() || !file.is_object() || !file.contains("services")) throw SiteInfoError::invalidResponse();
    const auto& services = file["services"];
    auto isEntry = [](const nlohmann::json& entry) {
        return entry.is_array() && std::all_of(entry.begin(), entry.end(), isTextList);
    };
    // Every entry must be an array of string arrays; a single one of another shape rejects the
    // whole file. An entry with fewer than two lists passes this test and is skipped below.
    if (!services.is_array() || !std::all_of(services.begin(), services.end(), isEntry))
        throw SiteInfoError::invalidResponse();
    RDAPBootstrap bootstrap;
    for (const auto& entry : services) {
        if (entry.size() < 2) continue;
        std::vector<std::string> urls;
        for (const auto& text : entry[1]) {
            auto url = URL::parse(text.get<std::string>());
            if (url && url->scheme() && url->host()) urls.push_back(text.get<std::string>());
        }
        for (const auto& suffix : entry[0]) {
            // A suffix named by several entries collects their URLs in file order. One without
            // usable URLs still gets an empty list, which baseURL passes over.
            auto& list = bootstrap.servers[UnicodeText::lowercased(suffix.get<std::string>())];
            list.insert(list.end(), urls.begin(), urls.end());
        }
    }
    if (bootstrap.servers.empty()) throw SiteInfoError::invalidResponse();
    return bootstrap;
}

std::optional<std::string> RDAPBootstrap::baseURL(std::string_view name) const {
    std::vector<std::string> labels;
    std::string lowered = UnicodeText::lowercased(name);
    for (size_t start = 0; start <= lowered.size();) {
        size_t end = std::min(lowered.find('.', start), lowered.size());
        // Empty labels are dropped, so "example.com." and "example.com" search alike.
        if (end > start) labels.push_back(lowered.substr(start, end - start));
        start = end + 1;
    }
    // The longest suffix goes first: "a.co.uk" is tried as "a.co.uk", "co.uk" and then "uk". A
    // suffix with an empty list gives way to a shorter one, but one that has URLs decides the
    // search, even if none of them is https.
    for (size_t first = 0; first < labels.size(); ++first) {
        std::string suffix;
        for (size_t i = first; i < labels.size(); ++i) suffix += (i == first ? "" : ".") + labels[i];
        auto it = servers.find(suffix);
        if (it == servers.end() || it->second.empty()) continue;
        for (const auto& url : it->second)
            if (httpsHost(url)) return url;
        return std::nullopt;  // plain http services are never used
    }
    return std::nullopt;
}

RDAPClient::RDAPClient(std::optional<std::filesystem::path> cacheFile, const PublicSuffixList& psl, RDAPFetch fetch)
    : RDAPClient(std::move(cacheFile), psl, std::move(fetch), Options{}) {}

// Only the address of `psl` is kept, so the list must outlive the client.
RDAPClient::RDAPClient(std::optional<std::filesystem::path> cacheFile, const PublicSuffixList& psl, RDAPFetch fetch,
                       Options options)
    : cacheFile_(std::move(cacheFile)), psl_(&psl), fetch_(std::move(fetch)), options_(std::move(options)) {}

std::string RDAPClient::registrableDomain(std::string_view host) const {
    auto forms = DomainSafety::forms(host);
    if (!forms) throw SiteInfoError::noHost();
    if (PublicSuffixList::isIPAddress(forms->ascii)) throw SiteInfoError::ipAddress(forms->ascii);
    auto domain = psl_->registrableDomain(forms->ascii);
    // Only plain DNS labels ever go into a request's path.
    if (!domain || !HTTPGet::isDNSName(*domain)) throw SiteInfoError::noRegistrableDomain(forms->unicode);
    return *domain;
}

RDAPResponse RDAPClient::fetch(const std::string& url, Deadline deadline) const {
    // Rounded down to whole milliseconds, so less than one left counts as expired. With 300 ms
    // left, a request gets 300 ms even if requestTimeout is longer.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw SiteInfoError::network(L10n::tr("The lookup took too long."));
    return fetch_(RDAPRequest{url, std::min(left, options_.requestTimeout)});
}

RDAPBootstrap RDAPClient::bootstrap() const { return bootstrap(std::chrono::steady_clock::now() + options_.deadline); }

RDAPBootstrap RDAPClient::bootstrap(Deadline deadline) const {
    std::optional<RDAPBootstrap> cached;
    if (cacheFile_) {
        try {
            if (auto data = AtomicFile::read(*cacheFile_, maxBootstrapBytes)) {
                cached = RDAPBootstrap::read(*data);
                std::error_code error;
                auto written = std::filesystem::last_write_time(*cacheFile_, error);
                // If the file's age cannot be told, the list is not used at once but stays in
                // `cached` as a fallback.
                if (!error) {
                    auto age = options_.clock() - std::chrono::file_clock::to_sys(written);
                    if (age < cacheLifetime) return *cached;
                }
            }
        } catch (const std::exception&) {
            cached.reset();  // an unreadable cache is no cache
        }
    }
    // By now `cached` holds at most a list that is too old or of unknown age. It is preferred to
    // failing; without it the caller gets the error that was passed in.
    auto fallBack = [&](auto&& failure) -> RDAPBootstrap {
        if (cached) return *cached;
        throw failure;
    };
    RDAPResponse response;
    try {
        response = fetch(options_.bootstrapSource, deadline);
    } catch (const SiteInfoError& error) {
        return fallBack(error);
    }
    if (response.status != 200) return fallBack(SiteInfoError::http(response.status));
    RDAPBootstrap fresh;
    try {
        // Read before it is stored, so an answer that cannot be decoded does not replace a usable
        // cache file.
        fresh = RDAPBootstrap::read(response.body);
    } catch (const SiteInfoError& error) {
        return fallBack(error);
    }
    if (cacheFile_) {
        try {
            AtomicFile::write(*cacheFile_, response.body);
        } catch (const std::exception&) {
            // The next lookup downloads it again.
        }
    }
    return fresh;
}

DomainRegistration RDAPClient::lookup(std::string_view host) const {
    const auto deadline = std::chrono::steady_clock::now() + options_.deadline;
    const std::string name = registrableDomain(host);
    const auto services = bootstrap(deadline);
    auto base = services.baseURL(name);
    if (!base) {
        auto dot = name.rfind('.');
        // The error names the last label only: "zz" for "example.zz".
        throw SiteInfoError::noRDAP(dot == std::string::npos ? name : name.substr(dot + 1));
    }
    std::string url = *base;
    if (url.empty() || url.back() != '/') url += '/';
    url += "domain/" + name;
    auto response = fetch(url, deadline);
    if (response.status == 404) throw SiteInfoError::notFound(name);
    if (response.status != 200) throw SiteInfoError::http(response.status);
    auto record = DomainRegistration::parse(response.body);
    if (record.domain.empty()) record.domain = name;
    // The second request is spared when the registry already names the holder or gives no link to
    // follow.
    if (record.registrantOrganization || !record.registrarRecord) return record;

    // The registrar's record only at a public name over https: never an address
    // literal; where the name leads is checked again when connecting.
    auto registrarHost = httpsHost(*record.registrarRecord);
    if (!registrarHost || !HTTPGet::isDNSName(*registrarHost)) return record;
    // Whatever fails here, including an expired deadline or an unreadable answer, leaves the
    // registry's record as the result; so does a status other than 200.
    try {
        auto answer = fetch(*record.registrarRecord, deadline);
        if (answer.status == 200) record.merge(DomainRegistration::parse(answer.body));
    } catch (const std::exception&) {
        // The registry's record stands on its own.
    }
    return record;
}

namespace SiteInfo {

std::filesystem::path bootstrapCache(const std::filesystem::path& dataFolder) {
    return dataFolder / "cache" / "rdap-dns.json";
}

RDAPFetch networkFetch(HTTPGet::Configuration configuration) {
    return [configuration = std::move(configuration)](const RDAPRequest& request) {
        HTTPGet::Request get;
        get.url = request.url;
        get.headers = {accept};
        get.timeout = request.timeout;
        get.maxBytes = maxBootstrapBytes;
        auto answer = HTTPGet::get(get, configuration);
        if (auto* failure = std::get_if<HTTPGet::Failure>(&answer)) {
            // An answer over the size limit is reported as an invalid response, other failures as
            // network errors with their description.
            if (failure->kind == HTTPGet::Failure::Kind::tooLarge) throw SiteInfoError::invalidResponse();
            throw SiteInfoError::network(failure->description);
        }
        auto& response = std::get<HTTPGet::Response>(answer);
        return RDAPResponse{response.status, std::move(response.body)};
    };
}

RDAPFetch networkFetch() { return networkFetch(HTTPGet::Configuration{}); }

}  // namespace SiteInfo
}  // namespace qg

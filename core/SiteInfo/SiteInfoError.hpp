#pragma once

#include <stdexcept>
#include <string>

namespace qg {

// The one failure of the site-information lookups (registration and certificate).
// Its text is the message the picker shows in the failed block.
class SiteInfoError : public std::runtime_error {
  public:
    enum class Kind { ipAddress, noRegistrableDomain, noRDAP, notFound, http, network, noHost, invalidResponse };

    static SiteInfoError ipAddress(std::string asciiHost) { return {Kind::ipAddress, std::move(asciiHost), 0}; }
    static SiteInfoError noRegistrableDomain(std::string unicodeHost) {
        return {Kind::noRegistrableDomain, std::move(unicodeHost), 0};
    }
    static SiteInfoError noRDAP(std::string tld) { return {Kind::noRDAP, std::move(tld), 0}; }
    static SiteInfoError notFound(std::string domain) { return {Kind::notFound, std::move(domain), 0}; }
    static SiteInfoError http(long long status) { return {Kind::http, {}, status}; }
    static SiteInfoError network(std::string description) { return {Kind::network, std::move(description), 0}; }
    static SiteInfoError noHost() { return {Kind::noHost, {}, 0}; }
    static SiteInfoError invalidResponse() { return {Kind::invalidResponse, {}, 0}; }

    Kind kind() const { return kind_; }
    // The host, top-level domain, domain or description the case carries.
    const std::string& text() const { return text_; }
    long long status() const { return status_; }

    bool operator==(const SiteInfoError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && status_ == other.status_;
    }

    // The translated message of the case (what `what()` holds, in the language of the
    // moment it was made).
    std::string message() const;

  private:
    SiteInfoError(Kind kind, std::string text, long long status);
    Kind kind_;
    std::string text_;
    long long status_;
};

}  // namespace qg

/*
 * Turns each failure case and the value it carries into one translated sentence. The constructor
 * builds that sentence once for `what()`, while `message()` builds it again from the stored
 * fields, so it follows the language in use at the call.
 */
#include "SiteInfo/SiteInfoError.hpp"

#include "Domain/Punycode.hpp"
#include "Safety/DomainSafety.hpp"
#include "Support/L10n.hpp"
#include "Support/UnicodeText.hpp"

namespace qg {

namespace {

std::string messageOf(SiteInfoError::Kind kind, const std::string& text, long long status) {
    using Kind = SiteInfoError::Kind;
    switch (kind) {
    case Kind::ipAddress: return L10n::tr("%@ is an IP address: there is no domain registration to look up.", {text});
    case Kind::noRegistrableDomain: return L10n::tr("%@ is not a registrable domain.", {text});
    case Kind::noRDAP: {
        std::string tld = UnicodeText::lowercased(text);
        // `rfind` at position 0 is a prefix test. "xn--p1ai" reaches the decoder as "p1ai"; when
        // decoding fails the ASCII form is shown.
        if (tld.rfind("xn--", 0) == 0)
            if (auto decoded = Punycode::decode(std::string_view(tld).substr(4))) tld = *decoded;
        return L10n::tr("The registry of .%@ publishes no registration data (no RDAP service).", {tld});
    }
    case Kind::notFound: {
        auto forms = DomainSafety::forms(text);
        return L10n::tr("No registration found for %@: the domain may not exist.", {forms ? forms->unicode : text});
    }
    case Kind::http: return L10n::tr("The server answered with error %lld.", {status});
    case Kind::network: return L10n::tr("Could not connect: %@", {text});
    case Kind::noHost: return L10n::tr("This link has no host.");
    case Kind::invalidResponse: return L10n::tr("Unexpected answer from the server.");
    }
    return {};
}

}  // namespace

// The base class is initialized before the members, so `messageOf` reads `text` before it is moved
// into `text_`.
SiteInfoError::SiteInfoError(Kind kind, std::string text, long long status)
    : std::runtime_error(messageOf(kind, text, status)), kind_(kind), text_(std::move(text)), status_(status) {}

std::string SiteInfoError::message() const { return messageOf(kind_, text_, status_); }

}  // namespace qg

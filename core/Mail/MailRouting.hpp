#pragma once

#include "Mail/MailtoLink.hpp"
#include "Mail/SchemeDocument.hpp"
#include "Model/BrowserTarget.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qg {

struct BrowserCatalog;
struct BrowserProfile;

// Where a mailto link is written: Gmail as an account in a browser profile, or a mail
// application (its desktop id). Equal only when every text is equal, letter case counting.
struct MailTarget {
    struct Gmail {
        std::string account;
        std::string browser;
        std::string profile;  // empty for a browser without profiles
        bool operator==(const Gmail&) const = default;
    };
    struct App {
        std::string desktopID;
        bool operator==(const App&) const = default;
    };
    std::variant<Gmail, App> value;

    static MailTarget gmail(std::string account, std::string browser, std::string profile) {
        return {Gmail{std::move(account), std::move(browser), std::move(profile)}};
    }
    static MailTarget app(std::string desktopID) { return {App{std::move(desktopID)}}; }
    const Gmail* asGmail() const { return std::get_if<Gmail>(&value); }
    const App* asApp() const { return std::get_if<App>(&value); }

    bool operator==(const MailTarget&) const = default;
};

// One Google account signed in to one browser profile (never a container or a private window).
struct MailAccount {
    std::string account;  // as the profile lists it
    BrowserTarget target;
    bool operator==(const MailAccount&) const = default;
};

// Remembered routes: recipient domain (lower case) → where its links are written.
using MailRoutes = std::map<std::string, MailTarget>;

namespace MailRouting {

// The Google accounts of a profile, signed-in one first. The catalog's own profile
// data serves by default; another source (the signal index) can take its place.
using AccountSource = std::function<std::vector<std::string>(const BrowserTarget&, const BrowserProfile&)>;
std::vector<std::string> catalogAccounts(const BrowserTarget& target, const BrowserProfile& profile);

// Every account once (compared lower-cased), at the first profile in catalog order
// that lists it; profiles of browsers whose data is withheld are left out.
std::vector<MailAccount> accounts(const BrowserCatalog& catalog, const AccountSource& source = catalogAccounts);

// The remembered route of the link's recipient domain (usable or not), else Gmail as
// the first account at exactly that domain; nothing without a recipient domain.
std::optional<MailTarget> suggestion(const MailtoLink& link, const std::vector<MailAccount>& accounts,
                                     const MailRoutes& remembered);

}  // namespace MailRouting

// The file's form of the remembered routes: an object of domains, each
// {"gmail": {"account", "browser", "profile"}} or {"app": {"_0": id}}.
namespace MailRoutesJSON {
std::string encode(const MailRoutes& routes);
// Throws DecodingError on any entry that does not decode.
MailRoutes decode(std::string_view text);
}  // namespace MailRoutesJSON

// "mail-routes.json" in the data folder, read again for every use.
class MailRouteStore : public SchemeDocument<MailRoutes> {
  public:
    explicit MailRouteStore(std::filesystem::path file);
    // Sets the route of the lower-cased domain. Throws FileError.
    std::optional<SetAside> remember(const MailTarget& target, const std::string& domain) const;
    // Leaves an empty object. Throws FileError.
    std::optional<SetAside> forgetAll() const;
};

}  // namespace qg

#pragma once

#include "Mail/MailRouting.hpp"
#include "Mail/MailtoLink.hpp"
#include "Mail/SchemeApps.hpp"
#include "Mail/SchemePrefs.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

struct BrowserCatalog;

// What the mail chooser does with a mailto link: open a destination at once, or ask
// with a menu at the pointer. Qt-free; the application shows the menu and opens.
namespace MailChooser {

// One row of the menu: a Gmail account or a mail application.
struct Row {
    std::string title;        // "Gmail — ADDRESS", or the application's name
    std::string detail;       // an account's browser and profile; empty for applications
    std::optional<char> key;  // '1' … '9' for the first nine rows
    MailTarget target;
    // The row's remembering alternate (held Ctrl): "TITLE — always for @DOMAIN";
    // nothing without a recipient domain.
    std::optional<std::string> alternateTitle;
    std::string icon;  // desktop id of the browser or the application
    bool operator==(const Row&) const = default;
};

struct Menu {
    std::string header;               // "Write to ADDRESSES" ("…" without any)
    std::vector<Row> rows;            // the accounts, then the applications
    size_t accountRows = 0;           // a separator follows them when applications follow
    std::optional<size_t> suggested;  // the row placed under the pointer
    std::optional<std::string> hint;  // with a recipient domain
    bool operator==(const Menu&) const = default;
};

struct Inputs {
    MailtoLink link;
    std::vector<MailAccount> accounts;
    MailRoutes remembered;
    SchemePrefs prefs;
    std::vector<SchemeApps::App> mailApps;  // the mailto handlers, in discovery order
    bool optionHeld = false;                // the user asks to choose
    // Whether an application with that id is installed.
    std::function<bool(const std::string&)> hasApp;
};

struct Decision {
    std::optional<MailTarget> open;  // open this without asking
    std::optional<Menu> menu;        // otherwise ask
};

// Without Alt held: a usable remembered route of the recipient's domain, else the
// "always" application for mailto (unless the domain's remembered route is unusable).
// Then, Alt held or not, the only application when there is no account; else the menu.
Decision decide(const Inputs& inputs, const BrowserCatalog& catalog);

// A remembered application is usable while it is installed; a Gmail route while its
// account (any letter case) is among the accounts.
bool isAvailable(const MailTarget& target, const std::vector<MailAccount>& accounts,
                 const std::function<bool(const std::string&)>& hasApp);

// The menu of the link with the accounts, the offered applications and the suggestion.
Menu menu(const MailtoLink& link, const std::vector<MailAccount>& accounts, const std::vector<SchemeApps::App>& apps,
          const std::optional<MailTarget>& suggestion, const BrowserCatalog& catalog);

}  // namespace MailChooser
}  // namespace qg

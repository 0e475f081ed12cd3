#pragma once

#include "Mail/SchemeApps.hpp"
#include "Mail/SchemePrefs.hpp"
#include "Model/URL.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// What the chooser of other link schemes (tel, magnet, ssh, …) does with a link:
// open it in the scheme's application at once, ask with a menu, or tell that no
// application is set up for the scheme. Qt-free; the application shows and opens.
namespace SchemeChooser {

struct Row {
    std::string title;  // the application's name
    std::optional<char> key;
    std::string desktopID;
    std::string alternateTitle;  // "NAME — always for SCHEME: links" (held Ctrl)
    bool operator==(const Row&) const = default;
};

struct Menu {
    std::string header;  // "Open LINK with", the link cut at 60 characters
    std::vector<Row> rows;
    std::string hint;
    bool operator==(const Menu&) const = default;
};

struct Decision {
    std::string scheme;               // lower-cased
    std::optional<std::string> open;  // the application to open the link in
    std::optional<Menu> menu;
    // No application is set up for the scheme: the alert's message and its text.
    std::optional<std::pair<std::string, std::string>> noApp;
};

// `available`: the applications that can open the scheme (SchemeApps::available with
// the preferences' extra applications). Nothing for a URL without a scheme.
std::optional<Decision> decide(const URL& url, const SchemePrefs& prefs, const std::vector<SchemeApps::App>& available,
                               bool optionHeld);

// The link's text for a menu header: whole up to 60 characters, else 59 and "…".
std::string shortened(const std::string& text);

}  // namespace SchemeChooser
}  // namespace qg

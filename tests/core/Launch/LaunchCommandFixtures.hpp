/*
 * Supplies shared input for launch command tests: one link, small builders for profiles, browsers
 * and targets, and a catalog put together from them. The builders wrap those of qgtest and fill in
 * names and folders derived from the id. Functions and constants are inline, so several test files
 * can include this header without clashing definitions.
 */
#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Launch/LaunchCommand.hpp"
#include "support/CatalogTestSupport.hpp"

#include <optional>
#include <string>
#include <vector>

// The link, catalog and targets the launch command tests plan with.
namespace launchtest {

using namespace qg;
using Args = std::vector<std::string>;
using Warnings = std::vector<std::string>;

inline const std::string U = "https://example.org/a?b=1#c";
// Parsed from the text above and dereferenced unchecked, so that text must stay a valid URL and be
// defined first.
inline const URL theLink = *URL::parse(U);

// The id "work" gives the name "work name" and the folder "/profiles/work", so expected values can
// be worked out from the id.
inline BrowserProfile profile(const std::string& id) { return qgtest::profile(id, id + " name", "/profiles/" + id); }

inline CatalogBrowser browser(std::string id, std::string name, BrowserFamily family, std::string appPath,
                              const std::vector<std::string>& profiles = {}) {
    auto b = qgtest::browser(std::move(id), std::move(name), family, std::move(appPath));
    for (const auto& p : profiles) b.profiles.push_back(profile(p));
    return b;
}

inline const std::string chromeApp = "/Applications/Google Chrome.app";
inline const std::string firefoxApp = "/Applications/Firefox.app";
inline const std::string safariApp = "/Applications/Safari.app";

// A macOS catalog: Chrome with two profiles, Firefox with one, Safari without,
// Brave without profiles, a custom Chromium with its own data folder.
inline BrowserCatalog macCatalog() {
    auto custom = browser("chrome-sandbox", "Sandbox Chrome", BrowserFamily::chromium, "/opt/Sandbox.app");
    // Both fields belong together: the flag marks the folder as the browser's own, and the next
    // line names it.
    custom.definition.explicitUserDataDir = true;
    custom.definition.dataDir = "/data/sandbox";
    // Carries the same flag but is given no folder here, the counterpart to the sandbox entry.
    auto noData = browser("no-data", "No Data", BrowserFamily::chromium, "/opt/NoData.app");
    noData.definition.explicitUserDataDir = true;
    return BrowserCatalog({
        browser("com.google.Chrome", "Google Chrome", BrowserFamily::chromium, chromeApp, {"Default", "Profile 1"}),
        browser("org.mozilla.firefox", "Firefox", BrowserFamily::firefox, firefoxApp, {"work"}),
        browser("com.apple.Safari", "Safari", BrowserFamily::safari, safariApp),
        browser("com.brave.Browser", "Brave", BrowserFamily::chromium, "/Applications/Brave Browser.app"),
        custom,
        noData,
    });
}

// Only the browser is required. A profile or container left out is passed on as absent, which is
// not the same as an empty name.
inline BrowserTarget target(std::string browser, std::optional<std::string> profile = std::nullopt,
                            std::optional<std::string> container = std::nullopt, bool privateMode = false) {
    return {std::move(browser), std::move(profile), std::move(container), privateMode};
}

// These three differ only in where the link opens; the second member is false in each.
inline const OpenOptions newTab{OpenIn::newTab, false};
inline const OpenOptions newWindow{OpenIn::newWindow, false};
inline const OpenOptions currentTab{OpenIn::currentTab, false};

inline const std::string containerWarning =
    "Firefox containers need the companion extension; opening without container";

}  // namespace launchtest

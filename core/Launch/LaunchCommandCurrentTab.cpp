/*
 * Builds an osascript command that puts a link into the current tab of a running macOS browser,
 * and keeps a plan for a new tab as its fallback. currentTabPlan makes the fallback first, asks
 * currentTabSupport whether the tab may be replaced, and only then has currentTabScript write the
 * script. Identifiers and window ids are checked before they enter script text; the link stays out
 * of it and travels as an argument.
 */
#include "Launch/LaunchCommand.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace qg::LaunchCommand {

namespace {

// These words are written into the script as property names, so they must match the browsers'
// scripting terms exactly.
constexpr std::string_view currentTab = "current tab";
constexpr std::string_view activeTab = "active tab";

constexpr std::array<std::string_view, 3> currentTabBrowsers{"com.apple.Safari", "com.apple.SafariTechnologyPreview",
                                                             "com.kagi.kagimacOS"};
constexpr std::array<std::string_view, 14> activeTabBrowsers{
    "com.google.Chrome",     "com.google.Chrome.beta",     "com.google.Chrome.dev",     "com.google.Chrome.canary",
    "org.chromium.Chromium", "com.brave.Browser",          "com.brave.Browser.beta",    "com.brave.Browser.nightly",
    "com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev", "com.microsoft.edgemac.Canary",
    "com.vivaldi.Vivaldi",   "company.thebrowser.Browser"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view id) {
    return std::find(table.begin(), table.end(), id) != table.end();
}

}  // namespace

// The tables differ in what the browser calls its visible tab; an identifier in neither gets
// nothing, which currentTabSupport reads as not scriptable.
std::optional<std::string> tabProperty(std::string_view desktopID) {
    if (contains(currentTabBrowsers, desktopID)) return std::string(currentTab);
    if (contains(activeTabBrowsers, desktopID)) return std::string(activeTab);
    return std::nullopt;
}

// Accepts 1 to 12 digits, so the text cannot end the quoted string it is written into: "4711"
// passes, "47 11" and "-1" do not.
bool isWindowID(std::string_view text) {
    return !text.empty() && text.size() <= 12 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leaves out quotes, backslashes and blanks, so an accepted identifier stays within its quotes in
// the script.
bool isBundleID(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

std::vector<std::string> currentTabScript(const std::string& desktopID, const std::string& property, bool background,
                                          const std::optional<std::string>& windowID) {
    if (!isBundleID(desktopID)) throw std::invalid_argument("not a bundle identifier: " + desktopID);
    if (property != currentTab && property != activeTab) throw std::invalid_argument("not a tab property: " + property);
    const std::string app = "\"" + desktopID + "\"";
    // The running test comes before the tell block, because telling an application that is not
    // running would start it.
    std::vector<std::string> lines{
        "on run argv",
        "if not (application id " + app + " is running) then error \"not running\"",
        "with timeout of 10 seconds",
        "tell application id " + app,
    };
    if (windowID && isWindowID(*windowID)) {
        const std::string window = "window id \"" + *windowID + "\"";
        lines.push_back("if not (exists " + window + ") then error \"no window\"");
        lines.push_back("set URL of " + property + " of " + window + " to item 1 of argv");
        // Window index 1 is the front; without this step, activate could bring up the browser with
        // another window on top.
        if (!background) lines.push_back("set index of " + window + " to 1");
    } else {
        lines.push_back("if (count of windows) is 0 then error \"no window\"");
        lines.push_back("set URL of " + property + " of front window to item 1 of argv");
    }
    if (!background) lines.push_back("activate");
    lines.insert(lines.end(), {"end tell", "end timeout", "end run"});
    return lines;
}

}  // namespace qg::LaunchCommand

#include "Catalog/BrowserCatalog.hpp"

namespace qg::LaunchCommand {

CurrentTabSupport currentTabSupport(const BrowserTarget& target, const BrowserCatalog& catalog, LaunchPlatform platform,
                                    bool profileWindows) {
    using Reason = CurrentTabSupport::Reason;
    // Tested first, so a private target gets this reason even when its browser is unknown or the
    // platform is linux.
    if (target.privateMode) return CurrentTabSupport::unavailable(Reason::privateWindow);
    if (platform == LaunchPlatform::linux) return CurrentTabSupport::unavailable(Reason::notScriptable);
    const CatalogBrowser* browser = catalog.browser(target.browser);
    if (!browser) return CurrentTabSupport::unavailable(Reason::notScriptable);
    const BrowserDefinition& d = browser->definition;

    // Other catalog entries for the same application.
    bool scriptable = tabProperty(d.id).has_value();
    bool hasSibling = false;
    for (const auto& other : catalog.browsers) {
        if (other.definition.appPath != d.appPath || other.definition.id == d.id) continue;
        hasSibling = true;
        // A scriptable sibling only changes the reason: hasSibling is set as well, so the answer
        // becomes separateInstance and not available.
        if (tabProperty(other.definition.id)) scriptable = true;
    }
    if (!scriptable) return CurrentTabSupport::unavailable(Reason::notScriptable);
    // The script names the application by identifier alone, which cannot tell apart instances that
    // share one application.
    if (d.explicitUserDataDir || hasSibling) return CurrentTabSupport::unavailable(Reason::separateInstance);
    if (browser->profiles.size() < 2) return CurrentTabSupport::available();
    // With two or more profiles the front window may belong to the wrong one, so a lookup of the
    // profile's own window is required.
    if (profileWindows && d.family == BrowserFamily::chromium) return CurrentTabSupport::available();
    return CurrentTabSupport::unavailable(Reason::severalProfiles);
}

std::optional<LaunchPlan> currentTabPlan(const BrowserTarget& target, const URL& link, const BrowserCatalog& catalog,
                                         const OpenOptions& options, const ProfileWindowLookup& profileWindow) {
    requireNotOption(link.absoluteString());
    // Asks for newTab so that the fallback is not itself a request for the current tab; the
    // background wish is kept.
    auto fallbackPlan = plan(RouteTarget::open(target), link, catalog, OpenOptions{OpenIn::newTab, options.background},
                             LaunchPlatform::macOS);
    if (!fallbackPlan) return std::nullopt;
    LaunchPlan fallback = std::move(*fallbackPlan);

    auto support = currentTabSupport(target, catalog, LaunchPlatform::macOS, static_cast<bool>(profileWindow));
    const CatalogBrowser* browser = catalog.browser(target.browser);
    if (auto reason = support.reason()) {
        if (auto message = CurrentTabReasons::message(*reason)) {
            const std::string name = browser ? browser->definition.name : target.browser;
            fallback.warnings.push_back("current tab is not available for " + name + " (" + std::string(*message) +
                                        "): opened in a new tab");
        }
        return fallback;
    }

    if (!browser) return fallback;
    const BrowserDefinition& d = browser->definition;
    auto property = tabProperty(d.id);
    // Only identifiers of the scripting table are written into script text.
    if (!property || !isBundleID(d.id)) return fallback;

    std::optional<std::string> windowID;
    if (browser->profiles.size() > 1) {
        // An absent lookup, an empty answer and a malformed id all end in the fallback, because
        // guessing a window could replace a page of another profile.
        std::optional<std::string> answer = profileWindow ? profileWindow(target) : std::nullopt;
        if (!answer || !isWindowID(*answer)) {
            fallback.warnings.push_back("no open window of this profile: opened in a new tab");
            return fallback;
        }
        windowID = std::move(answer);
    }

    // The warnings are copied, not moved, since fallback still needs its own when it is stored
    // below.
    LaunchPlan script{
        std::string(osascript), {}, fallback.warnings, {}, "current tab could not be used, opened in a new tab"};
    // Each script line becomes an "-e" pair, and the link follows as item 1 of argv. In the
    // foreground with a window id that is 11 lines, so 22 arguments and the link.
    for (auto& line : currentTabScript(d.id, *property, options.background, windowID)) {
        script.arguments.push_back("-e");
        script.arguments.push_back(std::move(line));
    }
    script.arguments.push_back(link.absoluteString());
    script.fallbacks.push_back(std::move(fallback));
    return script;
}

}  // namespace qg::LaunchCommand

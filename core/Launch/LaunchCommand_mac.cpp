/*
 * Plans launches for macOS, mostly through the open command. plan sorts the target: applications
 * are opened by bundle identifier, browsers by path, and a current tab request goes to
 * currentTabPlan. That one first builds the new tab plan through plan, then returns it with a
 * warning when the tab cannot be replaced, or stores it as the fallback of an osascript command.
 * Text is checked before it becomes an argument or part of a script.
 */
#include "Launch/LaunchCommand_mac.hpp"

#include "Catalog/BrowserCatalog.hpp"
#include "Launch/LaunchFlags.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace qg::LaunchCommand {

namespace {

// Written into the script as property names and also used by currentTabScript to check its
// `property`.
constexpr std::string_view currentTab = "current tab";
constexpr std::string_view activeTab = "active tab";

// Membership is by exact, case-sensitive identifier; a browser in neither table is treated as not
// scriptable.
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

// All plans that run open are made here and carry no fallback.
LaunchPlan openPlan(std::vector<std::string> arguments, std::vector<std::string> warnings = {}) {
    return {std::string(open), std::move(arguments), std::move(warnings), {}, std::nullopt};
}

LaunchPlan browserPlan(const BrowserTarget& target, const std::string& link, const BrowserCatalog& catalog,
                       const OpenOptions& options) {
    const CatalogBrowser& browser = resolve(target, catalog);
    auto flags = LaunchFlags::of(browser, target, options.openIn, true);
    std::vector<std::string> arguments;
    // Must come before "--args", because open hands everything after that word to the application.
    if (options.background) arguments.push_back("-g");
    // Flags reach a process only when it starts, so these families get "-n" for a new instance.
    // The others are opened with "-a", where the link is an argument of open itself.
    if (browser.definition.family == BrowserFamily::chromium || browser.definition.family == BrowserFamily::firefox)
        arguments.insert(arguments.end(), {"-na", browser.definition.appPath, "--args"});
    else
        arguments.insert(arguments.end(), {"-a", browser.definition.appPath});
    arguments.insert(arguments.end(), flags.arguments.begin(), flags.arguments.end());
    arguments.push_back(link);
    return openPlan(std::move(arguments), std::move(flags.warnings));
}

// The words used in warnings; nothing for privateWindow, which gives no warning.
std::optional<std::string_view> message(CurrentTabSupport::Reason reason) {
    using Reason = CurrentTabSupport::Reason;
    switch (reason) {
    case Reason::notScriptable: return "no AppleScript support for tabs";
    case Reason::severalProfiles: return "several profiles, the front window may belong to another one";
    case Reason::separateInstance: return "another instance runs the same app";
    case Reason::privateWindow: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> tabProperty(std::string_view bundleID) {
    if (contains(currentTabBrowsers, bundleID)) return std::string(currentTab);
    if (contains(activeTabBrowsers, bundleID)) return std::string(activeTab);
    return std::nullopt;
}

std::optional<LaunchPlan> plan(const RouteTarget& target, const URL& link, const BrowserCatalog& catalog,
                               const OpenOptions& options, const ProfileWindowLookup& profileWindow) {
    std::vector<std::string> head;
    if (options.background) head.push_back("-g");

    // A "-g" already collected is dropped along with the plan.
    if (std::holds_alternative<RouteTarget::Ignore>(target.value)) return std::nullopt;
    if (auto* app = std::get_if<RouteTarget::OpenInApp>(&target.value)) {
        requireNotOption(app->desktopID);
        requireNotOption(link.absoluteString());
        head.insert(head.end(), {"-b", app->desktopID, link.absoluteString()});
        return openPlan(std::move(head));
    }
    // The translated address replaces `link`, so that is the one checked and passed on.
    if (auto* translated = std::get_if<RouteTarget::OpenLink>(&target.value)) {
        requireNotOption(translated->desktopID);
        requireNotOption(translated->url.absoluteString());
        head.insert(head.end(), {"-b", translated->desktopID, translated->url.absoluteString()});
        return openPlan(std::move(head));
    }
    const BrowserTarget& browser = std::get<RouteTarget::Open>(target.value).target;
    requireNotOption(link.absoluteString());
    // currentTabPlan calls plan again, but with newTab, so the second call ends in browserPlan and
    // not here.
    if (options.openIn == OpenIn::currentTab) return currentTabPlan(browser, link, catalog, options, profileWindow);
    return browserPlan(browser, link.absoluteString(), catalog, options);
}

LaunchPlan planWithoutURL(const BrowserTarget& target, const BrowserCatalog& catalog, const OpenOptions& options) {
    const CatalogBrowser& browser = resolve(target, catalog);
    auto flags = LaunchFlags::of(browser, target, options.openIn, false);
    std::vector<std::string> arguments;
    // Without flags a running browser can simply be brought up; with flags a new instance is
    // needed to receive them.
    if (flags.arguments.empty()) {
        arguments = {"-a", browser.definition.appPath};
    } else {
        arguments = {"-na", browser.definition.appPath, "--args"};
        arguments.insert(arguments.end(), flags.arguments.begin(), flags.arguments.end());
    }
    return openPlan(std::move(arguments), std::move(flags.warnings));
}

// The digits and the limit of 12 keep the id harmless inside a quoted string: "123456789012"
// passes, one digit more does not.
bool isWindowID(std::string_view text) {
    return !text.empty() && text.size() <= 12 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Quotes and backslashes are refused because the identifier is placed between quotes in the
// script.
bool isBundleID(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

// Returns the script as separate lines, in order, and throws std::invalid_argument for an
// identifier or property it will not write. In the foreground the front window form has 10 lines:
// 4 to open, 2 for the window, activate, and 3 to close. The link is not among them; the script
// reads it from argv.
std::vector<std::string> currentTabScript(const std::string& desktopID, const std::string& property, bool background,
                                          const std::optional<std::string>& windowID) {
    if (!isBundleID(desktopID)) throw std::invalid_argument("not a bundle identifier: " + desktopID);
    if (property != currentTab && property != activeTab) throw std::invalid_argument("not a tab property: " + property);
    const std::string app = "\"" + desktopID + "\"";
    std::vector<std::string> lines{
        "on run argv",
        "if not (application id " + app + " is running) then error \"not running\"",
        "with timeout of 10 seconds",
        "tell application id " + app,
    };
    // A malformed id would silently select the front window, so currentTabPlan rejects one before
    // calling.
    if (windowID && isWindowID(*windowID)) {
        const std::string window = "window id \"" + *windowID + "\"";
        lines.push_back("if not (exists " + window + ") then error \"no window\"");
        // With active tab and window 4711 this reads: set URL of active tab of window id "4711" to
        // item 1 of argv.
        lines.push_back("set URL of " + property + " of " + window + " to item 1 of argv");
        // Moves the window to the front before activate, so the changed tab is the one the user
        // sees.
        if (!background) lines.push_back("set index of " + window + " to 1");
    } else {
        lines.push_back("if (count of windows) is 0 then error \"no window\"");
        lines.push_back("set URL of " + property + " of front window to item 1 of argv");
    }
    if (!background) lines.push_back("activate");
    lines.insert(lines.end(), {"end tell", "end timeout", "end run"});
    return lines;
}

// The order of the tests decides which reason is reported when several apply: private mode, then
// no scripting, then a separate instance, then several profiles.
CurrentTabSupport currentTabSupport(const BrowserTarget& target, const BrowserCatalog& catalog, bool profileWindows) {
    using Reason = CurrentTabSupport::Reason;
    if (target.privateMode) return CurrentTabSupport::unavailable(Reason::privateWindow);
    const CatalogBrowser* browser = catalog.browser(target.browser);
    if (!browser) return CurrentTabSupport::unavailable(Reason::notScriptable);
    const BrowserDefinition& d = browser->definition;

    // Other catalog entries for the same application.
    bool scriptable = tabProperty(d.id).has_value();
    bool hasSibling = false;
    for (const auto& other : catalog.browsers) {
        // Siblings share the application path but have another id; the entry itself is skipped.
        if (other.definition.appPath != d.appPath || other.definition.id == d.id) continue;
        hasSibling = true;
        // The target may lack a tab property while a sibling has one. The reason is then
        // separateInstance, since hasSibling is true too.
        if (tabProperty(other.definition.id)) scriptable = true;
    }
    if (!scriptable) return CurrentTabSupport::unavailable(Reason::notScriptable);
    if (d.explicitUserDataDir || hasSibling) return CurrentTabSupport::unavailable(Reason::separateInstance);
    // With no profile or a single one, the front window cannot belong to another profile.
    if (browser->profiles.size() < 2) return CurrentTabSupport::available();
    if (profileWindows && d.family == BrowserFamily::chromium) return CurrentTabSupport::available();
    return CurrentTabSupport::unavailable(Reason::severalProfiles);
}

std::optional<LaunchPlan> currentTabPlan(const BrowserTarget& target, const URL& link, const BrowserCatalog& catalog,
                                         const OpenOptions& options, const ProfileWindowLookup& profileWindow) {
    requireNotOption(link.absoluteString());
    // Built first because every later way out needs it. resolve runs inside, so an unknown browser
    // or profile throws here and does not turn into a warning.
    auto fallbackPlan = plan(RouteTarget::open(target), link, catalog, OpenOptions{OpenIn::newTab, options.background});
    if (!fallbackPlan) return std::nullopt;
    LaunchPlan fallback = std::move(*fallbackPlan);

    auto support = currentTabSupport(target, catalog, static_cast<bool>(profileWindow));
    const CatalogBrowser* browser = catalog.browser(target.browser);
    if (auto reason = support.reason()) {
        // privateWindow has no words, so a private target gets the new tab plan without a warning.
        if (auto words = message(*reason)) {
            const std::string name = browser ? browser->definition.name : target.browser;
            fallback.warnings.push_back("current tab is not available for " + name + " (" + std::string(*words) +
                                        "): opened in a new tab");
        }
        return fallback;
    }

    // An available answer already implies a catalog entry with a property of its own; these checks
    // guard the uses below should currentTabSupport change.
    if (!browser) return fallback;
    const BrowserDefinition& d = browser->definition;
    auto property = tabProperty(d.id);
    // Only identifiers of the scripting table are written into script text.
    if (!property || !isBundleID(d.id)) return fallback;

    std::optional<std::string> windowID;
    // With fewer than two profiles windowID stays empty, and the script uses the front window.
    if (browser->profiles.size() > 1) {
        std::optional<std::string> answer = profileWindow ? profileWindow(target) : std::nullopt;
        // A lookup without a usable answer ends in a new tab, because the front window may show
        // another profile.
        if (!answer || !isWindowID(*answer)) {
            fallback.warnings.push_back("no open window of this profile: opened in a new tab");
            return fallback;
        }
        windowID = std::move(answer);
    }

    // Copies the warnings, so the script plan and its fallback both carry them; fallback is moved
    // only at the end.
    LaunchPlan script{
        std::string(osascript), {}, fallback.warnings, {}, "current tab could not be used, opened in a new tab"};
    // osascript takes each script line after its own "-e": 10 lines give 20 arguments.
    for (auto& line : currentTabScript(d.id, *property, options.background, windowID)) {
        script.arguments.push_back("-e");
        script.arguments.push_back(std::move(line));
    }
    // The first argument after the script lines arrives as item 1 of argv. The check at the top
    // keeps it from being read as an option of osascript.
    script.arguments.push_back(link.absoluteString());
    script.fallbacks.push_back(std::move(fallback));
    return script;
}

}  // namespace qg::LaunchCommand

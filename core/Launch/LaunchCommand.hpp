#pragma once

#include "Launch/CurrentTabSupport.hpp"
#include "Launch/LaunchCommandNames.hpp"
#include "Launch/LaunchError.hpp"
#include "Launch/LaunchPlan.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/LaunchPlatform.hpp"
#include "Model/OpenOptions.hpp"
#include "Model/RouteTarget.hpp"
#include "Model/URL.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Turns a routing decision into the command that opens the link. Stateless;
// planning starts nothing.
struct BrowserCatalog;
struct CatalogBrowser;

namespace LaunchCommand {

// Answers the identifier of the front window of a target's profile (the
// browser's own decimal window id), or nothing. Empty: no such lookup.
using ProfileWindowLookup = std::function<std::optional<std::string>(const BrowserTarget&)>;

// The command that opens `link` at `target`: on macOS through "/usr/bin/open"
// (current tab through `currentTabPlan`), on Linux the freedesktop plans.
// Nothing for `ignore`. Throws LaunchError unknownBrowser / unknownProfile, and
// unsafeArgument for a link or application id that begins with "-".
std::optional<LaunchPlan> plan(const RouteTarget& target, const URL& link, const BrowserCatalog& catalog,
                               const OpenOptions& options, LaunchPlatform platform,
                               const ProfileWindowLookup& profileWindow = {});
// Starts or brings up the browser without opening a link. Throws as `resolve`.
LaunchPlan planWithoutURL(const BrowserTarget& target, const BrowserCatalog& catalog, const OpenOptions& options,
                          LaunchPlatform platform);
// The target's catalog browser (a reference into `catalog`). Throws LaunchError
// unknownBrowser, or unknownProfile for a profile id the browser does not list.
const CatalogBrowser& resolve(const BrowserTarget& target, const BrowserCatalog& catalog);

// --- Freedesktop ---

// The browser's own program with its launch arguments and the family's flags (LaunchFlags);
// applications through "/usr/bin/env" "gtk-launch". Background and current-tab
// requests become warnings. Throws as `plan`.
std::optional<LaunchPlan> linuxPlan(const RouteTarget& target, const URL& link, const BrowserCatalog& catalog,
                                    const OpenOptions& options);
LaunchPlan linuxPlanWithoutURL(const BrowserTarget& target, const BrowserCatalog& catalog, const OpenOptions& options);

// --- Current tab (macOS: AppleScript through "/usr/bin/osascript") ---

// The AppleScript property naming a window's active tab: "current tab" for
// Safari-like browsers, "active tab" for the scriptable Chromium browsers.
std::optional<std::string> tabProperty(std::string_view desktopID);
// 1 to 12 ASCII decimal digits.
bool isWindowID(std::string_view text);
// Non-empty, only ASCII letters, digits, "." and "-": safe to write into script text.
bool isBundleID(std::string_view text);
// The lines of the script that sets the URL of the front window's (or window
// W's) active tab to the script's first argument. W is used only when it is a
// window id. Throws std::invalid_argument for a bundle id that is not one or a
// tab property that is not one of the two above.
std::vector<std::string> currentTabScript(const std::string& desktopID, const std::string& tabProperty, bool background,
                                          const std::optional<std::string>& windowID);
// Whether the current-tab script can work for the target. `profileWindows`: a
// lookup of a profile's front window is available.
CurrentTabSupport currentTabSupport(const BrowserTarget& target, const BrowserCatalog& catalog, LaunchPlatform platform,
                                    bool profileWindows);
// The osascript plan with the new-tab plan as its fallback, or the new-tab plan
// itself (with a warning) where the current tab cannot be used. Throws as `plan`.
std::optional<LaunchPlan> currentTabPlan(const BrowserTarget& target, const URL& link, const BrowserCatalog& catalog,
                                         const OpenOptions& options, const ProfileWindowLookup& profileWindow);

// Throws LaunchError unsafeArgument when `argument` would be read as an option.
void requireNotOption(const std::string& argument);

}  // namespace LaunchCommand
}  // namespace qg

#pragma once

#include "Launch/CurrentTabSupport.hpp"
#include "Launch/LaunchCommandNames.hpp"
#include "Launch/LaunchError.hpp"
#include "Launch/LaunchPlan.hpp"
#include "Model/BrowserTarget.hpp"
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

// The command that opens `link` at `target`. Here: the browser's own program with its
// launch arguments and the family's flags (LaunchFlags), applications through
// "/usr/bin/env" "gtk-launch"; background and current-tab requests become warnings
// (`profileWindow` is for the platforms where a current tab can be replaced).
// Nothing for `ignore`. Throws LaunchError unknownBrowser / unknownProfile, and
// unsafeArgument for a link or application id that begins with "-".
std::optional<LaunchPlan> plan(const RouteTarget& target, const URL& link, const BrowserCatalog& catalog,
                               const OpenOptions& options, const ProfileWindowLookup& profileWindow = {});
// Starts or brings up the browser without opening a link. Throws as `resolve`.
LaunchPlan planWithoutURL(const BrowserTarget& target, const BrowserCatalog& catalog, const OpenOptions& options);
// The target's catalog browser (a reference into `catalog`). Throws LaunchError
// unknownBrowser, or unknownProfile for a profile id the browser does not list.
const CatalogBrowser& resolve(const BrowserTarget& target, const BrowserCatalog& catalog);

// --- Current tab ---

// Whether a link can replace the page of the target's current tab; never here.
// `profileWindows`: a lookup of a profile's front window is available.
CurrentTabSupport currentTabSupport(const BrowserTarget& target, const BrowserCatalog& catalog, bool profileWindows);

// Throws LaunchError unsafeArgument when `argument` would be read as an option.
void requireNotOption(const std::string& argument);

}  // namespace LaunchCommand
}  // namespace qg

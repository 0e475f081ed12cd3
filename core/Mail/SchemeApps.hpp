#pragma once

#include "Catalog/DefaultApps.hpp"
#include "Catalog/DesktopEntry.hpp"
#include "Launch/LaunchPlan.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The applications that can open a link scheme, and the desktop's handler of a scheme.
// On freedesktop systems an application can open a scheme when its desktop entry
// declares "x-scheme-handler/SCHEME"; the handler is asked of and set with xdg-mime.
namespace SchemeApps {

struct App {
    std::string desktopID;  // the desktop-entry id
    std::string name;
    bool operator==(const App&) const = default;
};

// Runs a helper program and returns its standard output; throws its failure.
using HelperRun = std::function<std::string(const LaunchPlan&)>;
// Launcher::output.
std::string runHelper(const LaunchPlan& plan);

// Whether the text has the shape of a scheme: an ASCII letter, then ASCII letters,
// digits, "+", "-" and ".".
bool isSchemeWord(std::string_view scheme);

// The MIME type standing for the scheme: "x-scheme-handler/" and the scheme lower-cased.
std::string mimeType(std::string_view scheme);

// The entries that declare the scheme, in the order given (first of an id wins),
// without our own programs and, unless `includeBrowsers`, without the web browsers
// (entries that declare http or https links).
std::vector<App> declaring(const std::vector<DesktopEntry>& entries, std::string_view scheme, bool includeBrowsers);
// `declaring`, then the `extra` ids that are not listed yet and have an entry.
std::vector<App> available(const std::vector<DesktopEntry>& entries, std::string_view scheme, bool includeBrowsers,
                           const std::vector<std::string>& extra);
// The applications that links of the scheme finally reach: the desktop's handler
// `handler` (a desktop-entry id, with or without ".desktop") where it is installed and is
// no web browser; where it is one of our own programs, the applications it hands such
// links on to (`declaring`, browsers aside). Empty when they reach no such application:
// no handler, one that is not installed, a browser, or ours with nothing to hand on to.
std::vector<App> reachedBy(const std::optional<std::string>& handler, const std::vector<DesktopEntry>& entries,
                           std::string_view scheme);
// The ids of the apps, in order.
std::vector<std::string> ids(const std::vector<App>& apps);

// "xdg-mime default ID.desktop x-scheme-handler/SCHEME". Throws LaunchError
// unsafeArgument for an id that would be read as an option.
LaunchPlan setPlan(std::string_view scheme, const std::string& desktopID);

// The id of the scheme's handler (without ".desktop"); nothing when there is none or
// the helper fails or the text is no scheme.
std::optional<std::string> current(std::string_view scheme, const HelperRun& run = runHelper);
// The same, from the desktop's lookup of defaults.
std::optional<std::string> current(std::string_view scheme, const DefaultAppLookup& lookup);
// A lookup through "xdg-mime query default TYPE" (through /usr/bin/env, no shell): the
// helper's first line; nothing when it fails.
DefaultAppLookup queryThrough(HelperRun run);

}  // namespace SchemeApps

// Makes an application the desktop's handler of a scheme.
namespace HandlerSwitch {
// Throws the helper's failure (LaunchError with its error output, std::system_error
// when it cannot be started) and std::invalid_argument for a scheme that cannot be one.
void set(std::string_view scheme, const std::string& desktopID,
         const SchemeApps::HelperRun& run = SchemeApps::runHelper);
}  // namespace HandlerSwitch

}  // namespace qg

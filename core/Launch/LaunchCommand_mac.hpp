#pragma once

#include "Launch/LaunchCommand.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// macOS: links open through "/usr/bin/open", a current tab through AppleScript run by
// "/usr/bin/osascript".
namespace qg::LaunchCommand {

inline constexpr std::string_view osascript = "/usr/bin/osascript";

// The scripting property naming a window's active tab: "current tab" for
// Safari-like browsers, "active tab" for the scriptable Chromium browsers.
std::optional<std::string> tabProperty(std::string_view bundleID);

// 1 to 12 ASCII decimal digits.
bool isWindowID(std::string_view text);
// Non-empty, only ASCII letters, digits, "." and "-": safe to write into script text.
bool isBundleID(std::string_view text);
// The lines of the script that sets the URL of the front window's (or window
// W's) active tab to the script's first argument. W is used only when it is a
// window id. Throws std::invalid_argument for a bundle id that is not one or a
// tab property that is not one of the two above.
std::vector<std::string> currentTabScript(const std::string& bundleID, const std::string& tabProperty, bool background,
                                          const std::optional<std::string>& windowID);
// The osascript plan with the new-tab plan as its fallback, or the new-tab plan
// itself (with a warning) where the current tab cannot be used. Throws as `plan`.
std::optional<LaunchPlan> currentTabPlan(const BrowserTarget& target, const URL& link, const BrowserCatalog& catalog,
                                         const OpenOptions& options, const ProfileWindowLookup& profileWindow);

}  // namespace qg::LaunchCommand

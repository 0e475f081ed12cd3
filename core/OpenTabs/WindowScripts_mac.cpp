#include "OpenTabs/WindowScripts_mac.hpp"

#include "Launch/LaunchCommand.hpp"

namespace qg::OpenWindows {

std::optional<std::vector<std::string>> openScript(std::string_view bundleID, bool background) {
    auto k = kind(bundleID);
    // Only identifiers of the scripting table get here; the check keeps it that way.
    if (!k || !LaunchCommand::isBundleID(bundleID)) return std::nullopt;
    const std::string app = "\"" + std::string(bundleID) + "\"";
    std::vector<std::string> lines{
        "on run argv",
        "if not (application id " + app + " is running) then error \"not running\"",
        "with timeout of 10 seconds",
        "tell application id " + app,
        "set w to window id ((item 1 of argv) as integer)",
        "set t to make new tab at end of tabs of w with properties {URL:(item 2 of argv)}",
        *k == Kind::chromium ? "set active tab index of w to (count of tabs of w)" : "set current tab of w to t",
        "set index of w to 1",
    };
    if (!background) lines.push_back("activate");
    lines.insert(lines.end(), {"end tell", "end timeout", "end run"});
    return lines;
}

}  // namespace qg::OpenWindows

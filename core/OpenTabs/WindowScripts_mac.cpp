#include "OpenTabs/WindowScripts_mac.hpp"

#include "Launch/LaunchCommand_mac.hpp"

#include <unistd.h>

namespace qg::OpenWindows {

std::optional<std::vector<std::string>> listScript(std::string_view desktopID) {
    auto k = kind(desktopID);
    // Only identifiers of the scripting table get here; the check keeps it that way.
    if (!k || !LaunchCommand::isBundleID(desktopID)) return std::nullopt;
    const std::string app = "\"" + std::string(desktopID) + "\"";
    std::vector<std::string> lines{
        "if not (application id " + app + " is running) then return \"\"",
        "set rs to ASCII character 30",
        "set fs to ASCII character 31",
        "set out to {}",
        "with timeout of 6 seconds",
        "tell application id " + app,
        "set wc to 0",
        "repeat with w in windows",
        "set wc to wc + 1",
        "if wc > " + std::to_string(maxWindows) + " then exit repeat",
        "try",
        "set wid to (id of w) as text",
        "set m to \"normal\"",
    };
    if (*k == Kind::chromium)
        lines.insert(lines.end(),
                     {"try", "set m to (mode of w) as text", "end try", "set ai to (active tab index of w) as text",
                      "set us to URL of tabs of w", "set ts to title of tabs of w"});
    else
        lines.insert(lines.end(), {"set ai to (index of current tab of w) as text", "set us to URL of tabs of w",
                                   "set ts to name of tabs of w"});
    lines.insert(lines.end(), {
                                  "set n to count of us",
                                  "set wn to \"\"",
                                  "try",
                                  "set wn to my clean((name of w) as text)",
                                  "end try",
                                  "set end of out to \"W\" & fs & wid & fs & m & fs & ai & fs & n & fs & wn",
                                  "repeat with i from 1 to n",
                                  "if i > " + std::to_string(maxTabsPerWindow) + " then exit repeat",
                                  "set end of out to \"T\" & fs & my clean((item i of us) as text) & fs & "
                                  "my clean((item i of ts) as text)",
                                  "end repeat",
                                  "end try",
                                  "end repeat",
                                  "end tell",
                                  "end timeout",
                                  "set AppleScript's text item delimiters to rs",
                                  "return out as text",
                                  // Page texts lose the two separators, so a title cannot forge a record.
                                  "on clean(t)",
                                  "set AppleScript's text item delimiters to {ASCII character 30, ASCII character 31}",
                                  "set ps to text items of t",
                                  "set AppleScript's text item delimiters to \"\"",
                                  "return ps as text",
                                  "end clean",
                              });
    return lines;
}

std::optional<std::vector<std::string>> listArguments(std::string_view desktopID) {
    auto lines = listScript(desktopID);
    if (!lines) return std::nullopt;
    std::vector<std::string> arguments;
    for (auto& line : *lines) {
        arguments.push_back("-e");
        arguments.push_back(std::move(line));
    }
    return arguments;
}

std::vector<std::string> scriptableBundleIDs(const std::vector<std::string>& running) {
    std::vector<std::string> scriptable;
    if (::access(osascriptPath, X_OK) != 0) return scriptable;
    for (const auto& desktopID : running)
        if (isSupported(desktopID)) scriptable.push_back(desktopID);
    return scriptable;
}

std::future<std::map<std::string, ScriptRunner::Result>> scriptedListings(const std::vector<std::string>& desktopIDs,
                                                                          std::chrono::milliseconds limit) {
    std::map<std::string, ScriptRunner::Command> commands;
    for (const auto& desktopID : scriptableBundleIDs(desktopIDs))
        if (auto arguments = listArguments(desktopID))
            commands.emplace(desktopID, ScriptRunner::Command{osascriptPath, std::move(*arguments)});
    // Without scripts to run no thread is started: on a busy machine, starting one and
    // waiting for its end costs milliseconds.
    if (commands.empty())
        return std::async(std::launch::deferred, [] { return std::map<std::string, ScriptRunner::Result>{}; });
    return std::async(std::launch::async,
                      [commands = std::move(commands), limit] { return ScriptRunner::runAll(commands, limit); });
}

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

#include "OpenTabs/WindowScripts_mac.hpp"

#include "Launch/LaunchCommand_mac.hpp"
#include "Support/Unicode.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace qg::OpenWindows {

namespace {

constexpr std::string_view recordSeparator = "\x1E";
constexpr std::string_view fieldSeparator = "\x1F";

std::vector<std::string> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size())
        parts.emplace_back(text.substr(start, at - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from, std::string_view separator) {
    std::string text;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) text += separator;
        text += parts[i];
    }
    return text;
}

std::string_view trimBlanks(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::int64_t> integer(std::string_view text) {
    text = trimBlanks(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Trimmed of white space and line breaks; AppleScript's "missing value" becomes empty.
std::string listedText(std::string_view text) {
    std::string trimmed = Unicode::trimWhiteSpace(text);
    return trimmed == "missing value" ? std::string() : trimmed;
}

}  // namespace

std::optional<Kind> scriptedKind(std::string_view desktopID) {
    auto property = LaunchCommand::tabProperty(desktopID);
    if (property == "active tab") return Kind::chromium;
    if (property == "current tab") return Kind::safari;
    return std::nullopt;
}

std::vector<Window> parse(std::string_view output, std::string_view desktopID) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    std::vector<Window> windows;
    for (const auto& record : splitAt(output, recordSeparator)) {
        auto fields = splitAt(record, fieldSeparator);
        if (fields[0] == "W" && fields.size() >= 6) {
            auto id = integer(fields[1]);
            if (!id) continue;
            std::string mode = Unicode::asciiLower(trimBlanks(fields[2]));
            Window window(std::string(desktopID), *id, listedText(joined(fields, 5, fieldSeparator)),
                          mode == "incognito", {}, std::max<std::int64_t>(integer(fields[4]).value_or(0), 0),
                          integer(fields[3]).value_or(0));
            windows.push_back(std::move(window));
        } else if (fields[0] == "T" && fields.size() >= 3 && !windows.empty() &&
                   windows.back().tabs.size() < maxTabsPerWindow) {
            auto& window = windows.back();
            window.tabs.push_back({listedText(joined(fields, 2, fieldSeparator)), listedText(fields[1])});
            window.tabCount = std::max(window.tabCount, static_cast<std::int64_t>(window.tabs.size()));
        }
    }
    return windows;
}

ListOutcome outcome(std::int32_t status, std::string_view output, std::string_view error, bool timedOut,
                    std::string_view desktopID) {
    if (timedOut) return {ListOutcome::TimedOut{}};
    if (error.find("-1743") != std::string_view::npos) return {ListOutcome::NotAuthorized{}};
    if (error.find("-1712") != std::string_view::npos) return {ListOutcome::TimedOut{}};
    if (status == 0) return {ListOutcome::Windows{parse(output, desktopID)}};
    std::string message = Unicode::trimWhiteSpace(error);
    if (message.empty()) message = "the listing exited with status " + std::to_string(status);
    return {ListOutcome::Failed{std::move(message)}};
}

ListOutcome outcome(const ScriptRunner::Result& run, std::string_view desktopID) {
    return outcome(run.status, run.output, run.error, run.timedOut, desktopID);
}

std::optional<std::vector<std::string>> listScript(std::string_view desktopID) {
    auto k = scriptedKind(desktopID);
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
        if (scriptedKind(desktopID)) scriptable.push_back(desktopID);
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
    auto k = scriptedKind(bundleID);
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

#pragma once

#include "OpenTabs/OpenWindows.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qg::OpenWindows {

inline constexpr const char* osascriptPath = "/usr/bin/osascript";

// The result of listing one browser.
struct ListOutcome {
    struct Windows {
        std::vector<Window> windows;
        bool operator==(const Windows&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct NotAuthorized {
        bool operator==(const NotAuthorized&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    std::variant<Windows, Failed, NotAuthorized, TimedOut> value;

    bool operator==(const ListOutcome&) const = default;
};

// The windows of a listing run's standard output; malformed records are dropped.
std::vector<Window> parse(std::string_view output, std::string_view desktopID);
// A listing run's windows or why it gave none: osascript's "not authorised" (-1743) and
// "timed out" (-1712) errors, or its message.
ListOutcome outcome(const ScriptRunner::Result& run, std::string_view desktopID);
ListOutcome outcome(std::int32_t status, std::string_view output, std::string_view error, bool timedOut,
                    std::string_view desktopID);

// The lines of the script that lists the browser's windows and tabs as records
// (U+001E between records, U+001F between fields); nothing without a kind. Names,
// titles and addresses lose any U+001E and U+001F inside the script, so that a
// page cannot forge a record.
std::optional<std::vector<std::string>> listScript(std::string_view desktopID);
// "-e" and the line, for every line of the listing script.
std::optional<std::vector<std::string>> listArguments(std::string_view desktopID);
// The bundle identifiers among the running ones whose windows a listing script can
// read; none where there is no osascript.
std::vector<std::string> scriptableBundleIDs(const std::vector<std::string>& running);

// The lines of the script that opens its second argument as a new tab of the
// window whose id is its first argument, makes it the active tab, raises the
// window and, unless in the background, activates the browser. Nothing for a
// browser that cannot be scripted so.
std::optional<std::vector<std::string>> openScript(std::string_view bundleID, bool background);

}  // namespace qg::OpenWindows

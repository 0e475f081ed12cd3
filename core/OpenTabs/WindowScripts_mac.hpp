#pragma once

#include "OpenTabs/OpenWindows.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg::OpenWindows {

inline constexpr const char* osascriptPath = "/usr/bin/osascript";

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

#pragma once

#include "Launch/Bounce.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// macOS: the scripts that read the front tab and later close it, as argument lists for
// "/usr/bin/osascript".
namespace qg::Bounce {

// Whether the browser's current tab can be scripted.
bool isSupported(std::string_view desktopID);
// The script printing the front window's id, a line feed and its tab's URL; nothing
// for a browser whose tab cannot be scripted.
std::optional<std::vector<std::string>> readScript(std::string_view desktopID);
// The read script's output as a tab; nothing unless it is a window id and an http or
// https URL on two lines.
std::optional<Tab> parse(std::string_view output, std::string_view desktopID);
// The script closing the first tab of the tab's window whose URL is exactly the tab's
// URL (passed as the script's argument, never as script text).
std::vector<std::string> closeScript(const Tab& tab);

}  // namespace qg::Bounce

#pragma once

#include "OpenTabs/OpenWindows.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg::OpenWindows {

// The lines of the script that opens its second argument as a new tab of the
// window whose id is its first argument, makes it the active tab, raises the
// window and, unless in the background, activates the browser. Nothing for a
// browser that cannot be scripted so.
std::optional<std::vector<std::string>> openScript(std::string_view bundleID, bool background);

}  // namespace qg::OpenWindows

#pragma once

#include "Model/Calendar.hpp"
#include "Model/ScreenState.hpp"
#include "Support/Time.hpp"

#include <optional>
#include <set>
#include <string>

namespace qg {

// The state of the machine at decision time, one snapshot per link.
struct RoutingContext {
    std::optional<std::string> frontmostBrowser;
    std::optional<std::string> lastUsedBrowser;
    std::set<std::string> activeNetworks;
    Timestamp now;
    Calendar calendar;
    std::set<std::string> installedApps;
    // Asked only by a decision that needs it (whether to show the picker).
    ScreenState screen;
    // The desktop's activation token that came with the link: a browser started for
    // it, or the picker that asks, may take the focus with it. Empty: none.
    std::string activationToken;
    // The profiles of the frontmost browser that are running (their ids), where that is
    // known; absent: every profile of it counts as running.
    std::optional<std::set<std::string>> runningProfiles;
};

}  // namespace qg

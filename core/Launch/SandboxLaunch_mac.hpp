#pragma once

#include "Launch/LaunchPlan.hpp"

namespace qg {

// For an edition that may not pass arguments to the browsers it starts: plans
// reduced to an "/usr/bin/open" call that names only the application and the link.
namespace SandboxLaunch {

inline constexpr const char* reducedWarning =
    "opened in the browser without its profile or private window (not available to Mac App Store apps)";

// "/usr/bin/open" without "--args".
bool isAllowed(const LaunchPlan& plan);
LaunchPlan allowed(const LaunchPlan& plan);

}  // namespace SandboxLaunch
}  // namespace qg

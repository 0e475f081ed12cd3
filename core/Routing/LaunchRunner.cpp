#include "Routing/LaunchRunner.hpp"

#include "Launch/Launcher.hpp"

namespace qg {

void ProcessLaunchRunner::run(const LaunchPlan& plan) { Launcher::run(plan); }

}  // namespace qg

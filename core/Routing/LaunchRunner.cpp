#include "Routing/LaunchRunner.hpp"

#include "Launch/Launcher.hpp"

namespace qg {

void ProcessLaunchRunner::run(const LaunchPlan& plan) { Launcher::run(plan); }

std::function<void()> ProcessLaunchRunner::begin(const LaunchPlan& plan) { return Launcher::begin(plan); }

}  // namespace qg

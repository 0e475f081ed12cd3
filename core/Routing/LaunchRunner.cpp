/*
 * Forwards both launch forms to Launcher, so begin() passes on Launcher's watch instead of the
 * base's empty one.
 */
#include "Routing/LaunchRunner.hpp"

#include "Launch/Launcher.hpp"

namespace qg {

void ProcessLaunchRunner::run(const LaunchPlan& plan, const Spawned& spawned) { Launcher::run(plan, {}, spawned); }

Launcher::Watch ProcessLaunchRunner::begin(const LaunchPlan& plan, const Spawned& spawned) {
    return Launcher::begin(plan, {}, spawned);
}

}  // namespace qg

#pragma once

#include "Launch/LaunchPlan.hpp"
#include "Launch/Launcher.hpp"

#include <functional>
#include <memory>

namespace qg {

// How the router starts programs. A call that returns means the link was handed
// over; a failure throws an exception whose what() is shown in the log and the
// picker's note.
class LaunchRunner {
  public:
    // Called, on the launching thread and without throwing, just before the plan's program
    // is started and as soon as it has started (before its outcome is known); the second
    // not when it could not be started.
    using Spawned = Launcher::SpawnWatch;

    virtual ~LaunchRunner() = default;
    virtual void run(const LaunchPlan& plan, const Spawned& spawned) = 0;
    void run(const LaunchPlan& plan) { run(plan, {}); }
    // `run` in two steps: starts the program (throwing as `run`) and returns what is
    // left of the launch, the watch of a freshly started browser (Launcher::Watch: its
    // `finish` returns or throws as `run` would have). No watch is returned when the
    // launch is complete already (as it is here: `run` does it all).
    virtual Launcher::Watch begin(const LaunchPlan& plan, const Spawned& spawned) {
        run(plan, spawned);
        return {};
    }
};

// Runs plans as child processes (Launcher::run).
class ProcessLaunchRunner : public LaunchRunner {
  public:
    using LaunchRunner::run;
    void run(const LaunchPlan& plan, const Spawned& spawned) override;
    Launcher::Watch begin(const LaunchPlan& plan, const Spawned& spawned) override;
};

using LaunchRunnerPtr = std::shared_ptr<LaunchRunner>;

}  // namespace qg

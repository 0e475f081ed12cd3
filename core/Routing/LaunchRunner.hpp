#pragma once

#include "Launch/LaunchPlan.hpp"

#include <functional>
#include <memory>

namespace qg {

// How the router starts programs. A call that returns means the link was handed
// over; a failure throws an exception whose what() is shown in the log and the
// picker's note.
class LaunchRunner {
  public:
    virtual ~LaunchRunner() = default;
    virtual void run(const LaunchPlan& plan) = 0;
    // `run` in two steps: starts the program (throwing as `run`) and returns what is
    // left of the launch, the watch of a freshly started browser, to be called once
    // from any thread; it returns or throws as `run` would have. Nothing is returned
    // when the launch is complete already (as it is here: `run` does it all).
    virtual std::function<void()> begin(const LaunchPlan& plan) {
        run(plan);
        return {};
    }
};

// Runs plans as child processes (Launcher::run).
class ProcessLaunchRunner : public LaunchRunner {
  public:
    void run(const LaunchPlan& plan) override;
    std::function<void()> begin(const LaunchPlan& plan) override;
};

using LaunchRunnerPtr = std::shared_ptr<LaunchRunner>;

}  // namespace qg

#pragma once

#include "Launch/LaunchPlan.hpp"

#include <memory>

namespace qg {

// How the router starts programs. A call that returns means the link was handed
// over; a failure throws an exception whose what() is shown in the log and the
// picker's note.
class LaunchRunner {
  public:
    virtual ~LaunchRunner() = default;
    virtual void run(const LaunchPlan& plan) = 0;
};

// Runs plans as child processes (Launcher::run).
class ProcessLaunchRunner : public LaunchRunner {
  public:
    void run(const LaunchPlan& plan) override;
};

using LaunchRunnerPtr = std::shared_ptr<LaunchRunner>;

}  // namespace qg

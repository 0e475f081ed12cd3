#pragma once

// A launch runner for tests: records the plans the router runs instead of
// starting programs.

#include "Routing/LaunchRunner.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qgtest {

class RecordingRunner : public qg::LaunchRunner {
  public:
    // Options, set before the router runs plans:
    std::optional<std::string> failure;  // every launch fails with this text
    std::set<std::string> failing;       // launches of these programs fail with "PROGRAM refused"
    std::function<void()> during;        // called while a program starts
    std::function<void()> afterStart;    // called once a program has started (after the router was told)
    // When set, a launch is started in two steps (`begin`) and this is its watch:
    // it may block, and a throw is the program's early exit.
    std::function<void(const qg::LaunchPlan&)> watch;

    using qg::LaunchRunner::run;
    // A launch that does not fail has started its program once `during` returns.
    void run(const qg::LaunchPlan& plan, const Spawned& spawned) override {
        {
            std::lock_guard lock(mutex_);
            plans_.push_back(plan);
        }
        if (during) during();
        if (failure) throw std::runtime_error(*failure);
        if (failing.count(plan.executable)) throw std::runtime_error(plan.executable + " refused");
        if (spawned) {
            spawned(qg::Launcher::SpawnStep::starting);
            spawned(qg::Launcher::SpawnStep::started);
        }
        if (afterStart) afterStart();
    }

    qg::Launcher::Watch begin(const qg::LaunchPlan& plan, const Spawned& spawned) override {
        run(plan, spawned);
        if (!watch) return {};
        return {[watch = watch, plan] { watch(plan); }};
    }

    // The plans run so far, in order; safe while other threads run plans.
    std::vector<qg::LaunchPlan> plans() const {
        std::lock_guard lock(mutex_);
        return plans_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<qg::LaunchPlan> plans_;
};

}  // namespace qgtest

/*
 * Lets benchmarks go through launch code without a process, by reporting both spawn steps from
 * inside the call.
 */
#pragma once

#include "Routing/LaunchRunner.hpp"

#include <benchmark/benchmark.h>

namespace qgbench {

// Starts nothing.
class NullRunner : public qg::LaunchRunner {
  public:
    using qg::LaunchRunner::run;
    void run(const qg::LaunchPlan& plan, const Spawned& spawned) override {
        benchmark::DoNotOptimize(plan.arguments.size());
        // The callback may be empty; otherwise both steps arrive before run returns.
        if (spawned) {
            spawned(qg::Launcher::SpawnStep::starting);
            spawned(qg::Launcher::SpawnStep::started);
        }
    }
};

}  // namespace qgbench

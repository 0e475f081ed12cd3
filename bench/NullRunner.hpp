#pragma once

#include "Routing/LaunchRunner.hpp"

#include <benchmark/benchmark.h>

namespace qgbench {

// Starts nothing.
class NullRunner : public qg::LaunchRunner {
  public:
    void run(const qg::LaunchPlan& plan) override { benchmark::DoNotOptimize(plan.arguments.size()); }
};

}  // namespace qgbench

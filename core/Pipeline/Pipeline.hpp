#pragma once

#include "Model/BrowserTarget.hpp"
#include "Model/Candidate.hpp"
#include "Pipeline/Decision.hpp"
#include "Pipeline/PipelineStage.hpp"

#include <chrono>
#include <vector>

namespace qg {

// Asks its stages in order, each under its limits, until one decides or asks;
// otherwise asks the user among the merged ranked candidates (or every visible
// target when nobody ranked anything). A stage that runs inline is asked on the
// caller's thread and its answer dropped when it worked past `stageTimeout`; any other
// runs on a worker, which is waited for within both limits.
struct Pipeline {
    std::vector<StagePtr> stages;
    std::vector<BrowserTarget> targetOrder;
    // The time a stage may work: its thread's processor time, so that a busy machine that
    // keeps the stage waiting for a processor does not turn a decided link into a question.
    std::chrono::nanoseconds stageTimeout = std::chrono::milliseconds(150);
    // How long a stage is waited for whatever it does (one that waits works no time).
    std::chrono::nanoseconds stageWaitLimit = std::chrono::seconds(1);

    Decision route(const LinkRequest& request, const RoutingContext& context) const;
    // Sums candidates per target, then sorts: weight (higher first), position in
    // targetOrder, description.
    std::vector<Candidate> merge(const std::vector<Candidate>& candidates) const;
};

}  // namespace qg

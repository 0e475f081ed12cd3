#pragma once

#include "Model/LinkRequest.hpp"
#include "Model/RoutingContext.hpp"
#include "Pipeline/StageResult.hpp"

#include <memory>
#include <string>

namespace qg {

// One decision stage. Stages hold their own copies of what they read and share no
// mutable state: an evaluation that overran its time limit may still be running
// while later evaluations of the same stage start.
class PipelineStage {
  public:
    virtual ~PipelineStage() = default;
    virtual std::string id() const = 0;
    // Never throws: a stage with nothing to say abstains with the reason.
    virtual StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const = 0;
    // Whether the stage only works in memory and never waits (for a file, a process, the
    // network): the pipeline then runs it on its caller's thread, under the same limit on
    // its processor time, instead of handing it to a worker.
    virtual bool runsInline() const { return false; }
};

using StagePtr = std::shared_ptr<const PipelineStage>;

}  // namespace qg

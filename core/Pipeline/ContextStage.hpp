#pragma once

#include "Model/BrowserTarget.hpp"
#include "Pipeline/PipelineStage.hpp"

#include <vector>

namespace qg {

// Proposes the targets of the frontmost browser (of its profiles, those that run), then
// those of the last used one.
class ContextStage : public PipelineStage {
  public:
    explicit ContextStage(std::vector<BrowserTarget> targets) : targets_(std::move(targets)) {}

    std::string id() const override { return "context"; }
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override;
    bool runsInline() const override { return true; }

  private:
    std::vector<BrowserTarget> targets_;
};

}  // namespace qg

#pragma once

#include "LinkPrep/AppLinks.hpp"
#include "Pipeline/PipelineStage.hpp"

namespace qg {

// Decides for a native application when the link is one of its links and the
// application is installed and enabled.
class AppLinkStage : public PipelineStage {
  public:
    explicit AppLinkStage(AppLinks::Overrides overrides) : overrides_(std::move(overrides)) {}

    std::string id() const override { return "app-links"; }
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override;
    bool runsInline() const override { return true; }

    const AppLinks::Overrides& overrides() const { return overrides_; }

  private:
    AppLinks::Overrides overrides_;
};

}  // namespace qg

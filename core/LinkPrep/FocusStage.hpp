#pragma once

#include "Pipeline/PipelineStage.hpp"
#include "Settings/FocusDefault.hpp"

#include <optional>
#include <set>
#include <string>

namespace qg {

// Applies the browser chosen by the system's Focus filter: decides for it, or
// ranks it high so that later stages can still decide.
class FocusStage : public PipelineStage {
  public:
    FocusStage(std::optional<FocusDefault> focus, std::set<std::string> knownBrowsers)
        : focus_(std::move(focus)), knownBrowsers_(std::move(knownBrowsers)) {}

    std::string id() const override { return "focus"; }
    // Reads neither the request nor the context.
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override;
    bool runsInline() const override { return true; }

    const std::optional<FocusDefault>& focus() const { return focus_; }
    const std::set<std::string>& knownBrowsers() const { return knownBrowsers_; }

  private:
    std::optional<FocusDefault> focus_;
    std::set<std::string> knownBrowsers_;
};

}  // namespace qg

#pragma once

#include "Pipeline/PipelineStage.hpp"
#include "Rules/RuleSet.hpp"

#include <set>
#include <string>

namespace qg {

// The first active rule whose condition holds decides (or asks, for a prompt
// rule); rules naming browsers outside the catalog are passed over with a note.
class RulesStage : public PipelineStage {
  public:
    RulesStage(RuleSet ruleSet, std::set<std::string> knownBrowsers)
        : ruleSet_(std::move(ruleSet)), knownBrowsers_(std::move(knownBrowsers)) {}

    std::string id() const override { return "rules"; }
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override;

    const RuleSet& ruleSet() const { return ruleSet_; }
    const std::set<std::string>& knownBrowsers() const { return knownBrowsers_; }

  private:
    RuleSet ruleSet_;
    std::set<std::string> knownBrowsers_;
};

}  // namespace qg

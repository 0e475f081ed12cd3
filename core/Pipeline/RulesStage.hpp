#pragma once

#include "Pipeline/PipelineStage.hpp"
#include "Rules/CompiledRuleSet.hpp"

#include <memory>

#include <set>
#include <string>

namespace qg {

// The first active rule whose condition holds decides (or asks, for a prompt
// rule); rules naming browsers outside the catalog are passed over with a note.
class RulesStage : public PipelineStage {
  public:
    // The rules compiled once for every link the stage sees.
    RulesStage(std::shared_ptr<const CompiledRuleSet> rules, std::set<std::string> knownBrowsers)
        : rules_(std::move(rules)), knownBrowsers_(std::move(knownBrowsers)) {}
    RulesStage(RuleSet ruleSet, std::set<std::string> knownBrowsers)
        : RulesStage(std::make_shared<const CompiledRuleSet>(std::move(ruleSet)), std::move(knownBrowsers)) {}

    std::string id() const override { return "rules"; }
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override;
    bool runsInline() const override { return true; }

    const RuleSet& ruleSet() const { return rules_->ruleSet(); }
    const std::set<std::string>& knownBrowsers() const { return knownBrowsers_; }

  private:
    std::shared_ptr<const CompiledRuleSet> rules_;
    std::set<std::string> knownBrowsers_;
};

}  // namespace qg

#include "Pipeline/RulesStage.hpp"

#include "Rules/RuleEvaluator.hpp"
#include "Support/L10n.hpp"

namespace qg {

StageResult RulesStage::evaluate(const LinkRequest& request, const RoutingContext& context) const {
    RuleEvaluator::Subject subject(request, context);
    std::vector<std::string> notes;
    for (const auto& rule : ruleSet_.rules) {
        if (!rule.isActive(context.now) || !subject.matches(rule.match)) continue;
        Reason reason{"rules", L10n::tr("rule “%@”", {rule.name}), rule.id};
        const auto& kind = rule.action.kind.value;
        if (std::holds_alternative<RuleActionKind::Rewrite>(kind)) continue;
        if (const auto* open = std::get_if<RuleActionKind::Open>(&kind)) {
            if (knownBrowsers_.contains(open->target.browser))
                return StageResult::decided(RouteTarget::open(open->target), std::move(reason));
            notes.push_back(rule.name + ": unknown browser " + open->target.browser);
            continue;
        }
        if (const auto* prompt = std::get_if<RuleActionKind::Prompt>(&kind)) {
            std::vector<Candidate> candidates;
            for (const auto& target : prompt->targets)
                if (knownBrowsers_.contains(target.browser)) candidates.push_back(Candidate{target, 0.0, {reason}});
            if (!candidates.empty()) return StageResult::ask(std::move(candidates), std::move(reason));
            notes.push_back(rule.name + ": no known browser to prompt");
            continue;
        }
        if (const auto* app = std::get_if<RuleActionKind::OpenInApp>(&kind))
            return StageResult::decided(RouteTarget::openInApp(app->bundleID), std::move(reason));
        return StageResult::decided(RouteTarget::ignore(), std::move(reason));
    }
    if (notes.empty()) return StageResult::abstain("no rule matched");
    std::string joined;
    for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    return StageResult::abstain("no usable rule (" + joined + ")");
}

}  // namespace qg

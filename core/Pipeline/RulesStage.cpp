#include "Pipeline/RulesStage.hpp"

#include "Support/InlineWork.hpp"
#include "Support/L10n.hpp"

namespace qg {

StageResult RulesStage::evaluate(const LinkRequest& request, const RoutingContext& context) const {
    std::vector<std::string> notes;
    std::optional<StageResult> result;
    rules_->find(
        request, context,
        [&](const Rule& rule) {
            Reason reason{"rules", L10n::tr("rule “%@”", {rule.name}), rule.id};
            const auto& kind = rule.action.kind.value;
            if (std::holds_alternative<RuleActionKind::Rewrite>(kind)) return false;
            if (const auto* open = std::get_if<RuleActionKind::Open>(&kind)) {
                if (knownBrowsers_.contains(open->target.browser)) {
                    result = StageResult::decided(RouteTarget::open(open->target), std::move(reason));
                    return true;
                }
                notes.push_back(rule.name + ": unknown browser " + open->target.browser);
                return false;
            }
            if (const auto* prompt = std::get_if<RuleActionKind::Prompt>(&kind)) {
                std::vector<Candidate> candidates;
                for (const auto& target : prompt->targets)
                    if (knownBrowsers_.contains(target.browser)) candidates.push_back(Candidate{target, 0.0, {reason}});
                if (!candidates.empty()) {
                    result = StageResult::ask(std::move(candidates), std::move(reason));
                    return true;
                }
                notes.push_back(rule.name + ": no known browser to prompt");
                return false;
            }
            if (const auto* app = std::get_if<RuleActionKind::OpenInApp>(&kind))
                result = StageResult::decided(RouteTarget::openInApp(app->bundleID), std::move(reason));
            else
                result = StageResult::decided(RouteTarget::ignore(), std::move(reason));
            return true;
        },
        [] { return InlineWork::overLimit(); });
    if (result) return std::move(*result);
    if (notes.empty()) return StageResult::abstain("no rule matched");
    std::string joined;
    for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    return StageResult::abstain("no usable rule (" + joined + ")");
}

}  // namespace qg

#include "Pipeline/RulesStage.hpp"

#include "Support/InlineWork.hpp"
#include "Support/L10n.hpp"

namespace qg {

StageResult RulesStage::evaluate(const LinkRequest& request, const RoutingContext& context) const {
    // What the search finds, held in one place: the search's function then holds two
    // pointers and needs no memory of its own.
    struct Found {
        std::vector<std::string> notes;
        std::optional<StageResult> result;
    } found;
    rules_->find(
        request, context,
        [this, &found](const Rule& rule) {
            auto& [notes, result] = found;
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
                result = StageResult::decided(RouteTarget::openInApp(app->desktopID), std::move(reason));
            else
                result = StageResult::decided(RouteTarget::ignore(), std::move(reason));
            return true;
        },
        [] { return InlineWork::overLimit(); });
    if (found.result) return std::move(*found.result);
    if (found.notes.empty()) return StageResult::abstain("no rule matched");
    std::string joined;
    for (const auto& note : found.notes) joined += (joined.empty() ? "" : "; ") + note;
    return StageResult::abstain("no usable rule (" + joined + ")");
}

}  // namespace qg

#include "Pipeline/ContextStage.hpp"

#include "Support/L10n.hpp"

namespace qg {

StageResult ContextStage::evaluate(const LinkRequest&, const RoutingContext& context) const {
    std::vector<Candidate> candidates;
    auto add = [&](const std::string& browser, double weight, std::string_view detail) {
        for (const auto& target : targets_)
            if (target.browser == browser)
                candidates.push_back(Candidate{target, weight, {Reason{"context", L10n::tr(detail)}}});
    };
    const auto& frontmost = context.frontmostBrowser;
    const auto& lastUsed = context.lastUsedBrowser;
    if (frontmost) add(*frontmost, 0.5, "frontmost browser");
    if (lastUsed && lastUsed != frontmost) add(*lastUsed, 0.3, "last used browser");
    if (candidates.empty()) return StageResult::abstain("no browser context");
    return StageResult::ranked(std::move(candidates));
}

}  // namespace qg

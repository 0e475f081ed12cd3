#include "Pipeline/ContextStage.hpp"

#include "Support/L10n.hpp"

namespace qg {

StageResult ContextStage::evaluate(const LinkRequest&, const RoutingContext& context) const {
    std::vector<Candidate> candidates;
    using Profiles = std::optional<std::set<std::string>>;
    auto add = [&](const std::string& browser, double weight, std::string_view detail, const Profiles& running) {
        for (const auto& target : targets_)
            if (target.browser == browser && (!running || !target.profile || running->contains(*target.profile)))
                candidates.push_back(Candidate{target, weight, {Reason{"context", L10n::tr(detail)}}});
    };
    const auto& frontmost = context.frontmostBrowser;
    const auto& lastUsed = context.lastUsedBrowser;
    // Of the frontmost browser, only the profiles that run: one that does not is not in front.
    if (frontmost) add(*frontmost, 0.5, "frontmost browser", context.runningProfiles);
    if (lastUsed && lastUsed != frontmost) add(*lastUsed, 0.3, "last used browser", std::nullopt);
    if (candidates.empty()) return StageResult::abstain("no browser context");
    return StageResult::ranked(std::move(candidates));
}

}  // namespace qg

#include "Pipeline/SessionStage.hpp"

#include "Support/L10n.hpp"

#include <algorithm>

namespace qg {

StageResult SessionStage::evaluate(const LinkRequest& request, const RoutingContext&) const {
    auto host = request.url.host();
    auto domain = host ? psl_->registrableDomain(*host) : std::nullopt;
    if (!domain) return StageResult::abstain("no registrable domain");
    auto it = index_->domains.find(*domain);
    if (it == index_->domains.end() || it->second.sessions.empty())
        return StageResult::abstain("no session for " + *domain);
    const auto& sessions = it->second.sessions;

    const BrowserTarget* strong = nullptr;
    int strongCount = 0;
    for (const auto& [target, level] : sessions)
        if (level == SessionLevel::strong) {
            strong = &target;
            ++strongCount;
        }
    if (strongCount == 1)
        return StageResult::decided(RouteTarget::open(*strong),
                                    Reason{"session", L10n::tr("signed in to %@", {*domain})});

    std::vector<Candidate> candidates;
    for (const auto& [target, level] : sessions) {
        bool signedIn = level == SessionLevel::strong;
        candidates.push_back(Candidate{
            target, signedIn ? 3.0 : 1.0, {Reason{"session", L10n::tr(signedIn ? "signed in" : "has cookies")}}});
    }
    // The map has no order of its own; a fixed one keeps traces and tests repeatable.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return a.target.description() < b.target.description();
    });
    return StageResult::ranked(std::move(candidates));
}

}  // namespace qg

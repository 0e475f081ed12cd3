#include "Pipeline/HistoryStage.hpp"

#include "Support/L10n.hpp"

#include <algorithm>
#include <cmath>

namespace qg {

namespace {
constexpr double recencySpan = 2592000.0;  // 30 days

double secondsBetween(Timestamp from, Timestamp to) { return std::chrono::duration<double>(to - from).count(); }
}  // namespace

std::string HistoryStage::ago(Timestamp moment, Timestamp now) {
    double x = std::max(0.0, secondsBetween(moment, now));
    if (x < 3600) return L10n::tr("%lld min ago", {static_cast<long long>(x / 60)});
    if (x < 86400) return L10n::tr("%lld h ago", {static_cast<long long>(x / 3600)});
    return L10n::tr("%lld d ago", {static_cast<long long>(std::min(x / 86400, 1e15))});
}

double HistoryStage::weight(double age, long long visits) {
    age = std::max(age, 0.0);
    double recency = std::max(0.0, 2.0 * (1.0 - age / recencySpan));
    return recency + double(std::clamp(visits, 0LL, 50LL)) / 50.0;
}

StageResult HistoryStage::evaluate(const LinkRequest& request, const RoutingContext& context) const {
    auto host = request.url.host();
    auto domain = host ? psl_->registrableDomain(*host) : std::nullopt;
    if (!domain) return StageResult::abstain("no registrable domain");
    auto it = index_->domains.find(*domain);
    if (it == index_->domains.end() || it->second.history.empty())
        return StageResult::abstain("no history for " + *domain);
    const auto& history = it->second.history;
    auto now = context.now;

    const std::pair<const BrowserTarget, HistoryStat>* recent = nullptr;
    int recentCount = 0;
    for (const auto& entry : history)
        if (std::max(0.0, secondsBetween(entry.second.lastVisit, now)) <= recentWindow_) {
            recent = &entry;
            ++recentCount;
        }
    if (decideOnSoleRecent_ && recentCount == 1)
        return StageResult::decided(RouteTarget::open(recent->first),
                                    Reason{"history", L10n::tr("only target that visited %@ recently (%@)",
                                                               {*domain, ago(recent->second.lastVisit, now)})});

    std::vector<Candidate> candidates;
    for (const auto& [target, stat] : history)
        candidates.push_back(Candidate{target,
                                       weight(secondsBetween(stat.lastVisit, now), stat.visits),
                                       {Reason{"history", L10n::tr("visited %@", {ago(stat.lastVisit, now)})}}});
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return a.target.description() < b.target.description();
    });
    return StageResult::ranked(std::move(candidates));
}

}  // namespace qg

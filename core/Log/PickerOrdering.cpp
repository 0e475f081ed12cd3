#include "Log/PickerOrdering.hpp"

#include <algorithm>
#include <unordered_set>

namespace qg::PickerOrdering {

namespace {
BrowserTarget cleared(BrowserTarget target) {
    target.privateMode = false;
    return target;
}
}  // namespace

std::optional<BrowserTarget> usageKey(const LogEntry& entry) {
    if (!entry.target || (entry.status != DecisionStatus::routed && entry.status != DecisionStatus::picked))
        return std::nullopt;
    return cleared(*entry.target);
}

Usage usage(const std::vector<LogEntry>& entries) {
    Usage counts;
    for (const auto& e : entries)
        if (auto key = usageKey(e)) ++counts[*key];
    return counts;
}

std::vector<Candidate> complete(const std::vector<Candidate>& candidates, const std::vector<BrowserTarget>& visible,
                                const Usage& usage, bool byUsage) {
    std::unordered_set<BrowserTarget> shown(visible.begin(), visible.end());
    std::unordered_set<BrowserTarget> taken;
    std::vector<Candidate> result;
    for (const auto& c : candidates) {
        auto target = cleared(c.target);
        if (!shown.contains(target) || !taken.insert(target).second) continue;
        result.push_back(c);
    }
    std::vector<BrowserTarget> rest;
    for (const auto& v : visible)
        if (!taken.contains(v)) rest.push_back(v);
    if (byUsage && !usage.empty()) {
        auto uses = [&](const BrowserTarget& t) {
            auto it = usage.find(t);
            return it == usage.end() ? 0LL : it->second;
        };
        std::stable_sort(rest.begin(), rest.end(),
                         [&](const BrowserTarget& a, const BrowserTarget& b) { return uses(a) > uses(b); });
    }
    for (auto& t : rest) result.push_back(Candidate{std::move(t), 0.0, {}});
    return result;
}

}  // namespace qg::PickerOrdering

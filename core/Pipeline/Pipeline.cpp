#include "Pipeline/Pipeline.hpp"

#include "Support/InlineWork.hpp"
#include "Support/WithTimeout.hpp"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace qg {

namespace {

// A stage asked on this thread: its answer, unless it threw or worked past `limit`.
std::optional<StageResult> evaluateInline(const PipelineStage& stage, const LinkRequest& request,
                                          const RoutingContext& context, std::chrono::nanoseconds limit,
                                          LimitReached* reached) {
    InlineWork work(limit);
    std::optional<StageResult> result;
    try {
        result.emplace(stage.evaluate(request, context));
    } catch (...) {
        // A stage that throws has no say, as on a worker.
    }
    if (work.exceeded()) {
        *reached = LimitReached::work;
        return std::nullopt;
    }
    return result;
}

}  // namespace

Decision Pipeline::route(const LinkRequest& request, const RoutingContext& context) const {
    Decision decision{Outcome::ask({}), {}};
    std::vector<Candidate> collected;
    for (const auto& stage : stages) {
        auto start = std::chrono::steady_clock::now();
        LimitReached reached = LimitReached::none;
        auto result = stage->runsInline()
                          ? evaluateInline(*stage, request, context, stageTimeout, &reached)
                          : withWorkLimit(
                                {stageTimeout, stageWaitLimit},
                                [stage, request, context] { return stage->evaluate(request, context); }, &reached);
        auto duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        std::string id = stage->id();
        if (!result) {
            auto ms = [](std::chrono::nanoseconds d) {
                return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
            };
            std::string why = reached == LimitReached::work   ? "worked more than " + ms(stageTimeout)
                              : reached == LimitReached::wait ? "no answer within " + ms(stageWaitLimit)
                                                              : "no answer";
            decision.trace.push_back({id, "timed out: " + why + ", so it had no say in this link", duration, true});
            continue;
        }
        auto& value = result->value;
        if (auto* decided = std::get_if<StageResult::Decided>(&value)) {
            decision.trace.push_back({id, "decided: " + decided->reason.detail, duration});
            decision.outcome = Outcome::route(std::move(decided->target), std::move(decided->reason));
            return decision;
        }
        if (auto* ask = std::get_if<StageResult::Ask>(&value)) {
            decision.trace.push_back({id, "ask: " + ask->reason.detail, duration});
            decision.outcome = Outcome::ask(std::move(ask->candidates));
            return decision;
        }
        if (auto* ranked = std::get_if<StageResult::Ranked>(&value)) {
            decision.trace.push_back(
                {id, "ranked " + std::to_string(ranked->candidates.size()) + " candidate(s)", duration});
            for (auto& c : ranked->candidates) collected.push_back(std::move(c));
            continue;
        }
        auto& abstain = std::get<StageResult::Abstain>(value);
        decision.trace.push_back({id, "abstained: " + abstain.why, duration});
    }
    auto merged = merge(collected);
    if (merged.empty()) {
        for (const auto& target : targetOrder) merged.push_back({target, 0.0, {}});
    }
    decision.outcome = Outcome::ask(std::move(merged));
    return decision;
}

std::vector<Candidate> Pipeline::merge(const std::vector<Candidate>& candidates) const {
    std::vector<Candidate> merged;
    std::unordered_map<BrowserTarget, size_t> index;
    for (const auto& c : candidates) {
        auto [it, inserted] = index.try_emplace(c.target, merged.size());
        if (inserted) {
            merged.push_back(c);
            continue;
        }
        auto& kept = merged[it->second];
        kept.weight += c.weight;
        kept.reasons.insert(kept.reasons.end(), c.reasons.begin(), c.reasons.end());
    }
    std::unordered_map<BrowserTarget, size_t> position;
    for (size_t i = 0; i < targetOrder.size(); ++i) position.try_emplace(targetOrder[i], i);
    struct Keyed {
        size_t position;
        std::string description;
        Candidate candidate;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(merged.size());
    for (auto& c : merged) {
        auto it = position.find(c.target);
        keyed.push_back({it == position.end() ? SIZE_MAX : it->second, c.target.description(), std::move(c)});
    }
    bool usePosition = !targetOrder.empty();
    std::stable_sort(keyed.begin(), keyed.end(), [usePosition](const Keyed& a, const Keyed& b) {
        if (a.candidate.weight != b.candidate.weight) return a.candidate.weight > b.candidate.weight;
        if (usePosition && a.position != b.position) return a.position < b.position;
        return a.description < b.description;
    });
    std::vector<Candidate> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.candidate));
    return out;
}

}  // namespace qg

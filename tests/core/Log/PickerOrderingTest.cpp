/*
 * Checks how a picker's rows are ordered from logged decisions. One half feeds log entries to
 * `usage`, which turns them into a count per browser target. The other half passes such counts to
 * `complete` along with ranked candidates and the visible targets, and compares the finished list
 * as short text labels. The two halves do not share data: the counts given to `complete` are
 * written by hand.
 */
#include "Log/PickerOrdering.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

BrowserTarget target(std::string browser, bool privateMode = false) {
    return {std::move(browser), {}, {}, privateMode};
}

LogEntry entry(DecisionStatus status, std::optional<BrowserTarget> t) {
    LogEntry e{UUID::random(), *URL::parse("https://example.com/")};
    e.status = status;
    e.target = std::move(t);
    return e;
}

// Renders a candidate as description and weight times ten, cut to an integer, so 1.5 reads "=15"
// and a row filled in without a candidate reads "=0".
std::vector<std::string> labels(const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.target.description() + "=" + std::to_string(int(c.weight * 10)));
    return out;
}

}  // namespace

TEST(PickerOrdering, UsageCountsOpenedTargetsWithoutThePrivateFlag) {
    // Routed and picked entries count; the other four statuses and a missing target add nothing.
    // Plain chrome and private chrome fall under one key, giving 2, while the firefox "work"
    // profile keeps its own.
    auto usage = PickerOrdering::usage({
        entry(DecisionStatus::routed, target("chrome")),
        entry(DecisionStatus::picked, target("chrome", true)),
        entry(DecisionStatus::picked, BrowserTarget{"firefox", "work"}),
        entry(DecisionStatus::routed, std::nullopt),
        entry(DecisionStatus::pending, target("safari")),
        entry(DecisionStatus::cancelled, target("safari")),
        entry(DecisionStatus::failed, target("safari")),
        entry(DecisionStatus::ignored, target("safari")),
    });
    EXPECT_EQ(usage, (PickerOrdering::Usage{{target("chrome"), 2}, {BrowserTarget{"firefox", "work"}, 1}}));
}

TEST(PickerOrdering, Complete) {
    const std::vector<BrowserTarget> visible = {target("a"), target("b"), target("c"), target("d")};
    // "hidden" has the highest count but is not in `visible`, so it must not appear in a result.
    const PickerOrdering::Usage usage = {{target("d"), 5}, {target("b"), 2}, {target("hidden"), 9}};
    struct Case {
        std::string name;
        std::vector<Candidate> candidates;
        PickerOrdering::Usage usage;
        bool byUsage;
        std::vector<std::string> expected;
    };
    // Candidates come first in their given order, then the remaining visible targets. By usage, d
    // (5) goes before b (2), and the unused a and c keep their order from `visible`. A private
    // candidate still takes the place of its plain target, so b is not listed twice, and the first
    // of two candidates wins with its weight.
    const std::vector<Case> cases = {
        {"no candidates, by usage", {}, usage, true, {"d=0", "b=0", "a=0", "c=0"}},
        {"no candidates, usage off", {}, usage, false, {"a=0", "b=0", "c=0", "d=0"}},
        {"empty log", {}, {}, true, {"a=0", "b=0", "c=0", "d=0"}},
        {"candidates first, unchanged",
         {{target("c"), 1.5, {Reason{"history", "visited"}}}, {target("a"), 0.3, {}}},
         usage,
         true,
         {"c=15", "a=3", "d=0", "b=0"}},
        {"hidden candidate dropped",
         {{target("hidden"), 3, {}}, {target("b"), 1, {}}},
         usage,
         false,
         {"b=10", "a=0", "c=0", "d=0"}},
        {"private candidate stands for its target",
         {{target("b", true), 1, {}}, {target("b"), 2, {}}},
         {},
         false,
         {"b / private=10", "a=0", "c=0", "d=0"}},
        {"second candidate for a target dropped",
         {{target("c"), 1, {}}, {target("c"), 2, {}}},
         {},
         false,
         {"c=10", "a=0", "b=0", "d=0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels(PickerOrdering::complete(c.candidates, visible, c.usage, c.byUsage)), c.expected) << c.name;

    auto kept = PickerOrdering::complete({{target("c"), 1.5, {Reason{"history", "visited"}}}}, visible, {}, false);
    EXPECT_EQ(kept[0].reasons, (std::vector<Reason>{Reason{"history", "visited"}}));
    EXPECT_TRUE(kept[1].reasons.empty());
}

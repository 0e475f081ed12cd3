#include "Pipeline/Pipeline.hpp"
#include "Support/WithTimeout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qg;
using namespace std::chrono_literals;

namespace {

class FakeStage : public PipelineStage {
  public:
    FakeStage(std::string id, StageResult result, std::chrono::milliseconds delay = 0ms,
              std::shared_ptr<std::atomic<int>> finished = nullptr)
        : id_(std::move(id)), result_(std::move(result)), delay_(delay), finished_(std::move(finished)) {}
    std::string id() const override { return id_; }
    StageResult evaluate(const LinkRequest&, const RoutingContext&) const override {
        if (delay_ > 0ms) std::this_thread::sleep_for(delay_);
        if (finished_) ++*finished_;
        return result_;
    }

  private:
    std::string id_;
    StageResult result_;
    std::chrono::milliseconds delay_;
    std::shared_ptr<std::atomic<int>> finished_;
};

StagePtr stage(std::string id, StageResult result, std::chrono::milliseconds delay = 0ms,
               std::shared_ptr<std::atomic<int>> finished = nullptr) {
    return std::make_shared<FakeStage>(std::move(id), std::move(result), delay, std::move(finished));
}

LinkRequest request() { return {*URL::parse("https://example.com/"), {}, {}, std::chrono::system_clock::now()}; }
RoutingContext context() { return {{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}}; }

Candidate cand(std::string browser, double weight, std::string stageName = "s") {
    return {BrowserTarget{std::move(browser)}, weight, {Reason{std::move(stageName), "d"}}};
}

std::vector<std::string> browsers(const Outcome& outcome) {
    std::vector<std::string> out;
    for (const auto& c : outcome.asAsk()->candidates) out.push_back(c.target.browser);
    return out;
}

std::vector<std::string> summaries(const Decision& d) {
    std::vector<std::string> out;
    for (const auto& e : d.trace) out.push_back(e.stage + ": " + e.summary);
    return out;
}

}  // namespace

TEST(Pipeline, WithoutStagesAsksAmongVisibleTargetsInOrder) {
    EXPECT_TRUE(Pipeline{}.route(request(), context()).outcome.asAsk()->candidates.empty());
    Pipeline p{{stage("x", StageResult::ranked({}))}, {BrowserTarget{"A"}, BrowserTarget{"B"}}};
    auto d = p.route(request(), context());
    EXPECT_EQ(browsers(d.outcome), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(d.outcome.asAsk()->candidates[0].weight, 0);
    EXPECT_EQ(summaries(d), (std::vector<std::string>{"x: ranked 0 candidate(s)"}));
}

TEST(Pipeline, StagesAreAskedInOrderUntilOneDecidesOrAsks) {
    auto target = RouteTarget::open(BrowserTarget{"D"});
    Pipeline deciding{{stage("rules", StageResult::abstain("no rule matched")),
                       stage("session", StageResult::ranked({cand("A", 3)})),
                       stage("history", StageResult::decided(target, Reason{"history", "visited"})),
                       stage("context", StageResult::ranked({cand("B", 9)}))}};
    auto d = deciding.route(request(), context());
    ASSERT_TRUE(d.outcome.asRoute());
    EXPECT_EQ(d.outcome.asRoute()->target, target);
    EXPECT_EQ(d.outcome.reasonStage(), "history");
    EXPECT_EQ(summaries(d), (std::vector<std::string>{"rules: abstained: no rule matched",
                                                      "session: ranked 1 candidate(s)", "history: decided: visited"}));

    Pipeline asking{{stage("a", StageResult::ranked({cand("A", 5)})),
                     stage("b", StageResult::ask({cand("B", 1)}, Reason{"b", "choose"}))}};
    auto a = asking.route(request(), context());
    EXPECT_EQ(browsers(a.outcome), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(a.outcome.reasonStage());
    EXPECT_EQ(a.trace.size(), 2u);
    EXPECT_EQ(a.trace[1].summary, "ask: choose");
}

TEST(Pipeline, MergeSumsPerTargetAndSorts) {
    BrowserTarget privateA{"A", {}, {}, true};
    Pipeline p{{}, {BrowserTarget{"C"}, BrowserTarget{"B"}, BrowserTarget{"A"}}};
    auto merged = p.merge({cand("A", 3, "one"),
                           {privateA, 1, {}},
                           cand("B", 2),
                           cand("A", 1, "two"),
                           cand("C", 2),
                           cand("Z", 2),
                           cand("Y", 2)});
    std::vector<std::string> order;
    for (auto& c : merged) order.push_back(c.target.description());
    EXPECT_EQ(order, (std::vector<std::string>{"A", "C", "B", "Y", "Z", "A / private"}));
    EXPECT_EQ(merged[0].weight, 4.0);
    ASSERT_EQ(merged[0].reasons.size(), 2u);
    EXPECT_EQ(merged[0].reasons[1].stage, "two");
}

TEST(Pipeline, SlowStageIsTracedTimedOutAndNotAwaited) {
    auto finished = std::make_shared<std::atomic<int>>(0);
    Pipeline p{{stage("slow", StageResult::decided(RouteTarget::ignore(), Reason{"slow", "late"}), 600ms, finished),
                stage("next", StageResult::ranked({cand("A", 1)}))},
               {},
               50ms};
    auto d = p.route(request(), context());
    EXPECT_EQ(finished->load(), 0);  // the run went on while the slow stage was still running
    ASSERT_EQ(d.trace.size(), 2u);
    EXPECT_EQ(d.trace[0].summary, "timed out: no answer within 50 ms, so it had no say in this link");
    EXPECT_TRUE(d.trace[0].timedOut);
    EXPECT_GE(d.trace[0].duration, 50ms);
    EXPECT_EQ(browsers(d.outcome), (std::vector<std::string>{"A"}));
}

TEST(Pipeline, TraceLineFormatsMilliseconds) {
    EXPECT_EQ((TraceEntry{"rules", "abstained: no rule matched", 420us}.line()),
              "[rules] abstained: no rule matched (0.4 ms)");
    EXPECT_EQ((TraceEntry{"s", "x", 1234567ns}.line()), "[s] x (1.2 ms)");
    EXPECT_EQ(TraceEntry::milliseconds(150ms + 60us), "150.1");
}

TEST(WithTimeout, FirstFinisherWins) {
    EXPECT_EQ(withTimeout(1s, [] { return 7; }), 7);
    auto late = std::make_shared<std::atomic<bool>>(false);
    auto result = withTimeout(20ms, [late] {
        std::this_thread::sleep_for(200ms);
        *late = true;
        return 1;
    });
    EXPECT_FALSE(result);
    EXPECT_FALSE(*late);
    EXPECT_FALSE(withTimeout(20ms, []() -> int { throw std::runtime_error("boom"); }));  // a throw never answers
}

/*
 * Runs pipelines made of canned stages and checks both the outcome and the trace of each run.
 * FakeStage gives a fixed result after an optional piece of work, and Gate can hold that work back
 * until the test ends. Stages are asked in order: ranked candidates are gathered and merged, while
 * a decision or a question ends the run. Where a pipeline is given two durations, the first limits
 * the work a stage does and the second how long it is waited for. The last test covers withTimeout
 * on its own.
 */
#include "Pipeline/Pipeline.hpp"
#include "Support/InlineWork.hpp"
#include "Support/WithTimeout.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

using namespace qg;
using namespace std::chrono_literals;

namespace {

// Holds work back until the gate goes, at the end of the test: a limit given to the work
// is sure to strike first, however slow the machine.
class Gate {
  public:
    // Has to be written out: declaring the copy constructor, even as deleted, takes away the
    // implicit default one.
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // Runs on every way out of the test, also when a failed ASSERT returns early, so held work is
    // let go.
    ~Gate() { opener_.set_value(); }

    // For the held work: waits until the gate goes.
    std::function<void()> wait() const {
        // The future is copied into the function, so held work can go on waiting on it after the
        // gate itself is gone.
        return [opened = opened_] { opened.wait(); };
    }

  private:
    // Must stay above opened_, which is made from it: members are initialised in the order they
    // are declared.
    std::promise<void> opener_;
    std::shared_future<void> opened_ = opener_.get_future().share();
};

class FakeStage : public PipelineStage {
  public:
    FakeStage(std::string id, StageResult result, std::function<void()> before, bool inlined)
        : id_(std::move(id)), result_(std::move(result)), before_(std::move(before)), inlined_(inlined) {}
    std::string id() const override { return id_; }
    // The work comes first, so its time counts as the stage's. The result is copied out, so the
    // same stage can be asked again, as the test with repeated attempts does.
    StageResult evaluate(const LinkRequest&, const RoutingContext&) const override {
        if (before_) before_();
        return result_;
    }
    bool runsInline() const override { return inlined_; }

  private:
    std::string id_;
    StageResult result_;
    std::function<void()> before_;
    bool inlined_;
};

// Not inline, so the run can go on without it past a limit; an inline stage has to return before
// its caller can.
StagePtr stage(std::string id, StageResult result, std::function<void()> before = {}) {
    return std::make_shared<FakeStage>(std::move(id), std::move(result), std::move(before), false);
}

StagePtr inlineStage(std::string id, StageResult result, std::function<void()> before = {}) {
    return std::make_shared<FakeStage>(std::move(id), std::move(result), std::move(before), true);
}

LinkRequest request() { return {*URL::parse("https://example.com/"), {}, {}, std::chrono::system_clock::now()}; }
RoutingContext context() { return {{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}}; }

Candidate cand(std::string browser, double weight, std::string stageName = "s") {
    return {BrowserTarget{std::move(browser)}, weight, {Reason{std::move(stageName), "d"}}};
}

// Only for an outcome that asks; a route has no candidates to list.
std::vector<std::string> browsers(const Outcome& outcome) {
    std::vector<std::string> out;
    for (const auto& c : outcome.asAsk()->candidates) out.push_back(c.target.browser);
    return out;
}

// Leaves out the durations, which differ from run to run.
std::vector<std::string> summaries(const Decision& d) {
    std::vector<std::string> out;
    for (const auto& e : d.trace) out.push_back(e.stage + ": " + e.summary);
    return out;
}

}  // namespace

TEST(Pipeline, WithoutStagesAsksAmongVisibleTargetsInOrder) {
    EXPECT_TRUE(Pipeline{}.route(request(), context()).outcome.asAsk()->candidates.empty());
    // A stage that ranks nothing leaves the choice open, so the visible targets are offered in
    // their own order, each with weight 0.
    Pipeline p{{stage("x", StageResult::ranked({}))}, {BrowserTarget{"A"}, BrowserTarget{"B"}}, qgtest::patience};
    auto d = p.route(request(), context());
    EXPECT_EQ(browsers(d.outcome), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(d.outcome.asAsk()->candidates[0].weight, 0);
    EXPECT_EQ(summaries(d), (std::vector<std::string>{"x: ranked 0 candidate(s)"}));
}

TEST(Pipeline, StagesAreAskedInOrderUntilOneDecidesOrAsks) {
    auto target = RouteTarget::open(BrowserTarget{"D"});
    // History decides, so context is never asked and leaves no trace, however high it would have
    // ranked B. What session ranked is set aside too.
    Pipeline deciding{
        {stage("rules", StageResult::abstain("no rule matched")), stage("session", StageResult::ranked({cand("A", 3)})),
         stage("history", StageResult::decided(target, Reason{"history", "visited"})),
         stage("context", StageResult::ranked({cand("B", 9)}))},
        {},
        qgtest::patience};
    auto d = deciding.route(request(), context());
    ASSERT_TRUE(d.outcome.asRoute());
    EXPECT_EQ(d.outcome.asRoute()->target, target);
    EXPECT_EQ(d.outcome.reasonStage(), "history");
    EXPECT_EQ(summaries(d), (std::vector<std::string>{"rules: abstained: no rule matched",
                                                      "session: ranked 1 candidate(s)", "history: decided: visited"}));

    Pipeline asking{{stage("a", StageResult::ranked({cand("A", 5)})),
                     stage("b", StageResult::ask({cand("B", 1)}, Reason{"b", "choose"}))},
                    {},
                    qgtest::patience};
    auto a = asking.route(request(), context());
    // A question brings its own candidates: B alone is offered, although A was ranked higher
    // before it.
    EXPECT_EQ(browsers(a.outcome), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(a.outcome.reasonStage());
    EXPECT_EQ(a.trace.size(), 2u);
    EXPECT_EQ(a.trace[1].summary, "ask: choose");
}

TEST(Pipeline, MergeSumsPerTargetAndSorts) {
    // Same browser as A but private, which makes it a target of its own: its weight isn't added to
    // A's.
    BrowserTarget privateA{"A", {}, {}, true};
    Pipeline p{{}, {BrowserTarget{"C"}, BrowserTarget{"B"}, BrowserTarget{"A"}}};
    // A sums to 3 + 1 = 4 and keeps its reasons in the order given. C, B, Z and Y tie at 2: the
    // visible targets come first in their listed order, then the others by name, so Y precedes Z.
    // The private A comes last with 1.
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
    // The slow stage answers only after the run: the run goes on without it.
    Gate gate;
    const std::vector<StagePtr> stages{
        stage("slow", StageResult::decided(RouteTarget::ignore(), Reason{"slow", "late"}), gate.wait()),
        stage("next", StageResult::ranked({cand("A", 1)}))};
    // The limit is the next stage's too: on a busy machine it may need a longer one to answer.
    std::optional<Decision> run;
    std::chrono::milliseconds limit{};
    // An attempt counts as good once the next stage has answered in time; if it timed out as well,
    // the limit was too short for this machine. A trace with fewer than two entries also ends the
    // attempts, and the size check below then reports it. The limit is kept, as the expected
    // message names it.
    ASSERT_TRUE(qgtest::withLimitLongEnoughToStart(50ms, [&](std::chrono::milliseconds attempt) {
        limit = attempt;
        run = Pipeline{stages, {}, limit, limit}.route(request(), context());
        return run->trace.size() < 2 || !run->trace[1].timedOut;
    }));
    const Decision& d = *run;
    ASSERT_EQ(d.trace.size(), 2u);
    EXPECT_EQ(d.trace[0].summary,
              "timed out: no answer within " + std::to_string(limit.count()) + " ms, so it had no say in this link");
    EXPECT_TRUE(d.trace[0].timedOut);
    // The slow stage is held until the gate goes, so it can't have been given up before the limit.
    EXPECT_GE(d.trace[0].duration, limit);
    EXPECT_EQ(browsers(d.outcome), (std::vector<std::string>{"A"}));
}

TEST(Pipeline, AStageIsTimedByTheWorkItDoes) {
    // Kept from running for longer than it may work (as a busy machine keeps a thread
    // waiting for a processor), a stage still decides.
    const auto held = [] { std::this_thread::sleep_for(100ms); };
    const Decision waited =
        Pipeline{{stage("rules", StageResult::decided(RouteTarget::ignore(), Reason{"rules", "r"}), held)},
                 {},
                 10ms,
                 qgtest::patience}
            .route(request(), context());
    EXPECT_EQ(summaries(waited), (std::vector<std::string>{"rules: decided: r"}));

    // One that works past it does not, however long it would be waited for.
    std::atomic<bool> stop{false};
    const auto busy = [&stop] {
        // Spins instead of sleeping, to use up processor time: that is what the 20 ms limit
        // counts.
        while (!stop.load()) {}
    };
    const Decision worked =
        Pipeline{{stage("busy", StageResult::decided(RouteTarget::ignore(), Reason{"busy", "b"}), busy),
                  stage("next", StageResult::ranked({cand("A", 1)}))},
                 {},
                 20ms,
                 qgtest::patience}
            .route(request(), context());
    // Lets the spinning work end; the run has already gone on without it.
    stop = true;
    EXPECT_EQ(summaries(worked), (std::vector<std::string>{"busy: timed out: worked more than 20 ms, so it had no say "
                                                           "in this link",
                                                           "next: ranked 1 candidate(s)"}));
}

// A stage known to be fast is asked on the caller's thread, under the same limit on its
// work: past it, its answer is dropped, and work that asks whether it is over stops early.
TEST(Pipeline, InlineStagesRunOnTheCallersThreadUnderTheWorkLimit) {
    // A plain variable will do, since the stage is expected to write it on this very thread.
    std::thread::id ranOn;
    const Decision quick =
        Pipeline{{inlineStage("rules", StageResult::abstain("none"), [&] { ranOn = std::this_thread::get_id(); }),
                  inlineStage("session", StageResult::ranked({cand("A", 1)}))},
                 {},
                 qgtest::patience,
                 qgtest::patience}
            .route(request(), context());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(summaries(quick), (std::vector<std::string>{"rules: abstained: none", "session: ranked 1 candidate(s)"}));

    bool stoppedEarly = false;
    const auto busy = [&] {
        const auto start = std::chrono::steady_clock::now();
        // The second condition keeps a limit that never strikes from hanging the test: the work
        // then returns with stoppedEarly still false, and the check below fails.
        while (!InlineWork::overLimit())
            if (std::chrono::steady_clock::now() - start > qgtest::patience) return;
        stoppedEarly = true;
    };
    // The work does return and its stage decides, but too late: the decision is dropped and the
    // next stage is asked.
    const Decision worked =
        Pipeline{{inlineStage("busy", StageResult::decided(RouteTarget::ignore(), Reason{"busy", "b"}), busy),
                  inlineStage("next", StageResult::ranked({cand("A", 1)}))},
                 {},
                 20ms,
                 qgtest::patience}
            .route(request(), context());
    EXPECT_TRUE(stoppedEarly);
    EXPECT_EQ(summaries(worked), (std::vector<std::string>{"busy: timed out: worked more than 20 ms, so it had no say "
                                                           "in this link",
                                                           "next: ranked 1 candidate(s)"}));
    EXPECT_TRUE(worked.trace[0].timedOut);
    // The limit belongs to the running stage. Left in place, it would make later work on this
    // thread stop early.
    EXPECT_FALSE(InlineWork::overLimit()) << "no limit once the stage is done";
}

TEST(Pipeline, TraceLineFormatsMilliseconds) {
    EXPECT_EQ((TraceEntry{"rules", "abstained: no rule matched", 420us}.line()),
              "[rules] abstained: no rule matched (0.4 ms)");
    EXPECT_EQ((TraceEntry{"s", "x", 1234567ns}.line()), "[s] x (1.2 ms)");
    // 150.06 ms becomes 150.1, so the value is rounded to one decimal and not cut off.
    EXPECT_EQ(TraceEntry::milliseconds(150ms + 60us), "150.1");
}

TEST(WithTimeout, FirstFinisherWins) {
    EXPECT_EQ(withTimeout(qgtest::patience, [] { return 7; }), 7);
    Gate gate;
    // The waiting function is captured by value, so work left behind after the 20 ms doesn't need
    // the gate object itself.
    EXPECT_FALSE(withTimeout(20ms, [wait = gate.wait()] {
        wait();
        return 1;
    }));
    // An exception in the work isn't passed on to the caller but counts as no value. The return
    // type has to be spelled out, since a lambda that only throws would otherwise return void.
    EXPECT_FALSE(withTimeout(qgtest::patience, []() -> int { throw std::runtime_error("boom"); }));  // no value
}

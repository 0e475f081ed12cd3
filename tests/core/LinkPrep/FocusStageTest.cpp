/*
 * Checks the stage that turns an optional focus default and a set of known browser ids into a
 * stage result: abstain, decide or rank. The first test calls evaluate directly and compares whole
 * results, reason texts included. The second puts the stage in a Pipeline ahead of a stub with a
 * canned answer, to see how weights and decisions of several stages combine.
 */
#include "LinkPrep/FocusStage.hpp"
#include "Pipeline/Pipeline.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

// Stub stage that ignores request and context and returns the result it was built with, so a test
// controls what the pipeline gets from it.
class Fixed : public PipelineStage {
  public:
    Fixed(std::string id, StageResult result) : id_(std::move(id)), result_(std::move(result)) {}
    std::string id() const override { return id_; }
    StageResult evaluate(const LinkRequest&, const RoutingContext&) const override { return result_; }

  private:
    std::string id_;
    StageResult result_;
};

const BrowserTarget firefox{"org.mozilla.firefox", "work"};
const BrowserTarget chromium{"org.chromium.Chromium"};
const Reason focusReason{"focus", "Focus filter", std::nullopt};

LinkRequest request() { return LinkRequest{*URL::parse("https://example.com/"), std::nullopt, std::nullopt, {}}; }

}  // namespace

TEST(FocusStage, DecidesRanksOrAbstains) {
    std::set<std::string> known = {"org.mozilla.firefox", "org.chromium.Chromium"};
    EXPECT_EQ(FocusStage(std::nullopt, known).evaluate(request(), {}), StageResult::abstain("no Focus filter"));
    // The flag would make the stage decide, but the browser is not in the set, so it abstains.
    EXPECT_EQ(FocusStage(FocusDefault{BrowserTarget{"gone.browser"}, true}, known).evaluate(request(), {}),
              StageResult::abstain("Focus filter browser gone.browser is unknown"));
    EXPECT_EQ(FocusStage(FocusDefault{firefox, true}, known).evaluate(request(), {}),
              StageResult::decided(RouteTarget::open(firefox), focusReason));
    // With the flag false the same target becomes a candidate of weight 100 instead of a decision.
    EXPECT_EQ(FocusStage(FocusDefault{firefox, false}, known).evaluate(request(), {}),
              StageResult::ranked({Candidate{firefox, 100.0, {focusReason}}}));
    // Only the browser is compared with the catalog, not the profile.
    EXPECT_EQ(FocusStage(FocusDefault{firefox, true}, {"org.mozilla.firefox"}).id(), "focus");
}

TEST(FocusStage, RankedTargetAddsUpAndLaterDecisionsWin) {
    auto focus = std::make_shared<FocusStage>(FocusDefault{firefox, false}, std::set<std::string>{firefox.browser});
    // Firefox gets 100 from the focus stage and 5 from the stub, so it leads with 105 over 50. Its
    // two entries are merged, which leaves two candidates and not three.
    Pipeline ranked{{focus, std::make_shared<Fixed>("history", StageResult::ranked({Candidate{firefox, 5, {}},
                                                                                    Candidate{chromium, 50, {}}}))},
                    {},
                    qgtest::patience};
    auto decision = ranked.route(request(), {});
    ASSERT_TRUE(decision.outcome.asAsk());
    const auto& candidates = decision.outcome.asAsk()->candidates;
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].target, firefox);
    EXPECT_DOUBLE_EQ(candidates[0].weight, 105.0);

    Reason later{"context", "front browser", std::nullopt};
    // The focus stage only ranks here, so the decision of the stage after it settles the outcome,
    // with that stage's reason.
    Pipeline decided{
        {focus, std::make_shared<Fixed>("context", StageResult::decided(RouteTarget::open(chromium), later))},
        {},
        qgtest::patience};
    EXPECT_EQ(decided.route(request(), {}).outcome, Outcome::route(RouteTarget::open(chromium), later));
}

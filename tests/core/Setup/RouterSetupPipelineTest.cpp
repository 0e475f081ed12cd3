/*
 * Checks how settings, a rules-only flag and a target order turn into a routing pipeline, first by
 * its stage ids and then by routing two links through it. The pipelines are all built from the
 * same two-browser catalog and a default SignalIndex, so differences come from the arguments under
 * test.
 */
#include "Setup/RouterSetup.hpp"

#include "Pipeline/ContextStage.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

BrowserCatalog catalog() {
    BrowserDefinition chrome, custom;
    chrome.id = "com.google.Chrome";
    chrome.name = "Chrome";
    custom.id = "my-custom";
    custom.name = "Custom";
    BrowserProfile work;
    work.id = "Profile 1";
    work.name = "Work";
    // One browser has a profile and the other has none, so both shapes reach the pipeline.
    return BrowserCatalog({CatalogBrowser{chrome, {work}}, CatalogBrowser{custom, {}}});
}

std::vector<std::string> ids(const Pipeline& p) {
    std::vector<std::string> out;
    for (const auto& s : p.stages) out.push_back(s->id());
    return out;
}

}  // namespace

TEST(RouterSetupPipeline, StagesFollowTheSettings) {
    // A row starts from default AppSettings and change states only what differs; rulesOnly is
    // passed beside the settings.
    struct Case {
        std::string name;
        std::function<void(AppSettings&)> change;
        bool rulesOnly;
        std::vector<std::string> expected;
    };
    // The order of stages stays fixed: focus slots in between app-links and session. rulesOnly
    // drops session, history and context together, while the settings drop them one by one; rules
    // stays in every row.
    const std::vector<Case> cases = {
        {"defaults", [](AppSettings&) {}, false, {"rules", "app-links", "session", "history", "context"}},
        {"everything on",
         [](AppSettings& s) {
             s.focusDefault = FocusDefault{BrowserTarget{"my-custom"}, false};
         },
         false,
         {"rules", "app-links", "focus", "session", "history", "context"}},
        {"signals off, no app links",
         [](AppSettings& s) { s.useSessions = s.useHistory = s.useContext = s.appLinks = false; },
         false,
         {"rules"}},
        {"rules only keeps app links and Focus",
         [](AppSettings& s) {
             s.focusDefault = FocusDefault{BrowserTarget{"x"}, true};
         },
         true,
         {"rules", "app-links", "focus"}},
        {"history alone",
         [](AppSettings& s) { s.useSessions = s.useContext = false; },
         false,
         {"rules", "app-links", "history"}},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        c.change(settings);
        auto pipeline = RouterSetup::pipeline(catalog(), RuleSet(), SignalIndex(), std::nullopt, c.rulesOnly, settings);
        EXPECT_EQ(ids(pipeline), c.expected) << c.name;
        EXPECT_EQ(pipeline.stageTimeout, std::chrono::milliseconds(150));
    }
}

TEST(RouterSetupPipeline, TargetOrderAndKnownBrowsers) {
    AppSettings settings;
    auto all = RouterSetup::pipeline(catalog(), RuleSet(), SignalIndex(), std::nullopt, false, settings);
    // Without an order the pipeline takes all targets of the catalog; a given order is kept as it
    // is, even though it leaves out Chrome.
    EXPECT_EQ(all.targetOrder, catalog().allTargets());
    const std::vector<BrowserTarget> order = {BrowserTarget{"my-custom"}};
    auto given = RouterSetup::pipeline(catalog(), RuleSet(), SignalIndex(), order, false, settings);
    EXPECT_EQ(given.targetOrder, order);

    // A rule naming a custom browser decides; the context stage proposes from the given order.
    RuleSet rules({Rule("R", "Custom", true, Matcher::host("example.com"),
                        RuleAction(RuleActionKind::open(BrowserTarget{"my-custom"})))});
    auto pipeline = RouterSetup::pipeline(catalog(), rules, SignalIndex(), order, false, settings);
    LinkRequest request{*URL::parse("https://example.com/"), {}, {}, std::chrono::system_clock::now()};
    RoutingContext context{"my-custom", {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
    EXPECT_EQ(pipeline.route(request, context).outcome.reasonStage(), "rules");
    auto other = pipeline.route({*URL::parse("https://other.example/"), {}, {}, request.receivedAt}, context);
    // No rule matches other.example, so the pipeline ends in a question. The assertion stops the
    // test here because the next line dereferences asAsk().
    ASSERT_TRUE(other.outcome.asAsk());
    EXPECT_EQ(other.outcome.asAsk()->candidates.front().target, BrowserTarget{"my-custom"});
    // The order holds a single target, hence one candidate; the last trace entry shows that this
    // ranking ended the run.
    EXPECT_EQ(other.trace.back().summary, "ranked 1 candidate(s)");
}

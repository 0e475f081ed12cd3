/*
 * Checks the two ends of a rule test run. start turns typed text into a request with a generation,
 * and finish stores the printed Decision only while that generation is still the newest. The
 * Decisions are built by hand, so no rule is evaluated between the two calls. lines needs no run
 * at all: a Decision and a catalog that supplies browser names are enough.
 */
#include "SettingsPanes/RuleTester.hpp"

#include "support/CatalogTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;

namespace {
const Timestamp now = Timestamp(std::chrono::seconds(1'800'000'000));

// The 420 microseconds appear in the trace as 0.4 ms: 0.42 cut to one decimal.
Decision routed(std::string browser, std::string detail) {
    return {Outcome::route(RouteTarget::open({std::move(browser)}), {"rules", std::move(detail), std::nullopt}),
            {{"rules", "matched rule \u201CX\u201D", std::chrono::microseconds(420)}}};
}
}  // namespace

TEST(RuleTester, InputIsTrimmedOfBlanksOnly) {
    RuleTester tester;
    auto run = tester.start("  https://example.org/x\t", "  ", " #general ", now);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->request.url.absoluteString(), "https://example.org/x");
    EXPECT_EQ(run->request.sourceApp, std::nullopt);
    EXPECT_EQ(run->request.sourceWindow, "#general");

    // The last input shows the limit of the trimming: the tab after the first URL is dropped, but
    // a line break makes the whole input invalid.
    for (const char* bad : {"", "example.org", "https://example.org/\n"}) {
        EXPECT_FALSE(tester.start(bad, "", "", now)) << bad;
        EXPECT_THAT(tester.output(), ElementsAre("Enter a full URL, e.g. https://example.com/page"));
    }
}

TEST(RuleTester, PrintsTheTraceAndTheConclusion) {
    const auto catalog = linuxBrowsers();
    EXPECT_THAT(RuleTester::lines(routed("chromium", "rule X"), catalog),
                ElementsAre("[rules] matched rule \u201CX\u201D (0.4 ms)", "\u2192 Chromium because rule X"));
    // An empty trace prints no line, so only the conclusion is left, with the choices in the order
    // given.
    const Decision asked{Outcome::ask({{{"firefox-esr"}, 1, {}}, {{"chromium"}, 0.5, {}}}), {}};
    EXPECT_THAT(RuleTester::lines(asked, catalog), ElementsAre("\u2192 picker: Firefox ESR, Chromium"));
    const Decision ignored{Outcome::route(RouteTarget::ignore(), {"rules", "rule Y", std::nullopt}), {}};
    EXPECT_THAT(RuleTester::lines(ignored, catalog), ElementsAre("\u2192 ignore because rule Y"));
}

TEST(RuleTester, AnOlderRunNeverReplacesTheAnswerToANewerInput) {
    const auto catalog = linuxBrowsers();
    RuleTester tester;
    auto first = tester.start("https://example.org/1", "", "", now);
    auto second = tester.start("https://example.org/2", "", "", now);
    ASSERT_TRUE(first && second);
    // The runs finish in reverse order. The late answer of the first carries an older generation,
    // so finish returns false and leaves the output alone.
    EXPECT_TRUE(tester.finish(second->generation, routed("chromium", "second"), catalog));
    EXPECT_FALSE(tester.finish(first->generation, routed("surf", "first"), catalog));
    EXPECT_EQ(tester.output().back(), "\u2192 Chromium because second");

    // An input error after a run started is newer than the run's answer.
    auto third = tester.start("https://example.org/3", "", "", now);
    ASSERT_TRUE(third);
    // The rejected text yields no run, yet it still makes the third generation stale.
    tester.start("nope", "", "", now);
    EXPECT_FALSE(tester.finish(third->generation, routed("surf", "third"), catalog));
    EXPECT_THAT(tester.output(), ElementsAre("Enter a full URL, e.g. https://example.com/page"));
}

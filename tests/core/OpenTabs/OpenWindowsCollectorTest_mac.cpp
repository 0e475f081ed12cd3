/*
 * Checks how raw listings of open browser windows become one result. Apart from the identifier
 * lookup in the first test, the tests fill a Raw with running processes, DevTools answers keyed by
 * process id and script results keyed by browser identifier, then pass it to assembled. The result
 * holds entries, compared as browser identifier plus window identity, and issues, which report a
 * failed source or an unlisted process without discarding windows found another way.
 */
#include "OpenTabs/OpenWindowsCollector.hpp"

#include "core/OpenTabs/CollectorFixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qg::OpenWindowsCollector;
using namespace collectortest;
using qgtest::profile;
using ::testing::ElementsAre;

TEST(OpenWindowsCollector, ScriptedKinds) { EXPECT_EQ(kind("com.apple.Safari"), OpenWindows::Kind::safari); }

TEST(OpenWindowsCollector, AWindowListedBothWaysIsOneEntryFromDevTools) {
    Raw raw;
    raw.instances = {instance(chrome, 10, 9222)};
    // The key is the process id as text, so "10" ties this answer to the process above.
    raw.cdp["10"] = {devTools({{1, {"https://a.example/"}}}), std::nullopt};
    // Window 50 is the scripted copy of window 1; window 51 navigated between the two listings.
    raw.appleScript[chrome] = listed({{50, {"https://a.example/"}}, {51, {"https://b.example/"}}});
    auto result = assembled(raw);
    // Window 50 shows the same address as DevTools window 1 and gives way to it, while window 51
    // shows another address and stays. Only the DevTools identity carries the port: "#9222#1"
    // against "#51".
    EXPECT_THAT(idsOf(result), ElementsAre(chrome + " " + chrome + "#9222#1", chrome + " " + chrome + "#51"));
    EXPECT_TRUE(result.entries[0].window.cdp.has_value());
    EXPECT_TRUE(result.issues.empty());
}

TEST(OpenWindowsCollector, ProblemsOfEachSourceAreIssuesAndTheOtherSourcesStillCount) {
    struct Case {
        std::string name;
        ScriptRunner::Result run;
        std::set<std::string> refused;
        std::vector<Problem> problems;
    };
    // A refusal wins even over a script that succeeded, as in the first row. Otherwise the error
    // text or the last flag decides: -1743 is a refusal, the flag or -1712 a timeout, and other
    // text such as "boom" is kept in the problem.
    const std::vector<Case> cases{
        {"refused, listed by DevTools", listed({}), {chrome}, {Problem::notAuthorized()}},
        {"refused by the script",
         {1, "", "execution error: Not authorized (-1743)", false},
         {},
         {Problem::notAuthorized()}},
        {"script timed out", {143, "", "", true}, {}, {Problem::timedOut()}},
        {"script answered late", {1, "", "AppleEvent timed out (-1712)", false}, {}, {Problem::timedOut()}},
        {"script failed", {1, "", "boom", false}, {}, {Problem::failed("boom")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw;
        raw.instances = {instance(chrome, 10, 9222)};
        raw.cdp["10"] = {devTools({{1, {"https://a.example/"}}}), std::nullopt};
        raw.appleScript[chrome] = c.run;
        auto result = assembled(raw, catalog(), c.refused);
        EXPECT_THAT(idsOf(result), ElementsAre(chrome + " " + chrome + "#9222#1"));
        std::vector<Problem> problems;
        for (const auto& issue : result.issues) {
            EXPECT_EQ(issue.desktopID, chrome);
            EXPECT_EQ(issue.name, "Chrome");
            problems.push_back(issue.problem);
        }
        EXPECT_EQ(problems, c.problems);
    }
}

TEST(OpenWindowsCollector, ScriptedWindowsOfSeveralProcesses) {
    auto profiles = std::vector<BrowserProfile>{profile("Default", "Me", "/c/Default"),
                                                profile("Profile 1", "Work", "/c/Profile 1")};
    // One script result stands for the whole browser, so with two processes it does not say which
    // of them owns a window.
    const auto script = listed({{50, {"https://a.example/"}}, {51, {"https://b.example/"}}});

    {
        SCOPED_TRACE("neither listed through DevTools: shared, unknown, and an issue after the windows");
        Raw raw;
        raw.instances = {instance(chrome, 10, std::nullopt), instance(chrome, 11, std::nullopt)};
        raw.appleScript[chrome] = script;
        int titleCalls = 0;
        auto result = assembled(raw, catalog(profiles), {}, [&](std::int32_t) {
            ++titleCalls;
            return std::vector<std::string>{};
        });
        EXPECT_THAT(idsOf(result), ElementsAre(chrome + " " + chrome + "#50", chrome + " " + chrome + "#51"));
        for (const auto& entry : result.entries) EXPECT_EQ(entry.attribution, WindowAttribution::Result::unknown());
        EXPECT_EQ(titleCalls, 0);
        // Two unlisted processes of one browser share a single issue. The size is asserted, not
        // just expected, because the next line reads the first element.
        ASSERT_EQ(result.issues.size(), 1u);
        EXPECT_EQ(result.issues[0].problem, Problem::unlistedInstance());
    }
    {
        SCOPED_TRACE("one listed: the other process's titles attribute the rest");
        Raw raw;
        raw.instances = {instance(chrome, 10, 9222), instance(chrome, 11, std::nullopt)};
        raw.cdp["10"] = {devTools({{1, {"https://a.example/"}}}), std::nullopt};
        raw.appleScript[chrome] = script;
        std::vector<std::int32_t> asked;
        auto result = assembled(raw, catalog(profiles), {}, [&](std::int32_t pid) {
            asked.push_back(pid);
            return std::vector<std::string>{"window 51 - Google Chrome - Work"};
        });
        EXPECT_THAT(idsOf(result), ElementsAre(chrome + " " + chrome + "#9222#1", chrome + " " + chrome + "#51"));
        // Window 50 pairs with process 10's DevTools window, so the remaining window 51 is left to
        // process 11, whose titles are read exactly once.
        EXPECT_THAT(asked, ElementsAre(11));
        EXPECT_TRUE(result.issues.empty());
    }
    {
        SCOPED_TRACE("processes started for automation are never unlisted");
        Raw raw;
        // The arguments rule out processes 10 and 11, leaving 12 as the one ordinary process. The
        // script listing covers it, whereas two ordinary processes without ports raise an issue in
        // the first block.
        raw.instances = {instance(chrome, 10, std::nullopt, {"--enable-automation"}),
                         instance(chrome, 11, std::nullopt, {"--headless=new"}), instance(chrome, 12, std::nullopt)};
        raw.appleScript[chrome] = script;
        auto result = assembled(raw, catalog(profiles));
        EXPECT_EQ(result.entries.size(), 2u);
        EXPECT_TRUE(result.issues.empty());
    }
}

TEST(OpenWindowsCollector, ABrowserOutsideTheCatalogGetsNoEntriesButItsIssueIsNamedByItsIdentifier) {
    Raw raw;
    raw.appleScript["com.brave.Browser"] = {1, "", "it broke", false};
    // A successful listing from a browser outside the catalog yields neither an entry nor an
    // issue.
    raw.appleScript["com.vivaldi.Vivaldi"] = listed({{1, {"https://v.example/"}}});
    auto result = assembled(raw);
    EXPECT_TRUE(result.entries.empty());
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].name, "com.brave.Browser");
    EXPECT_EQ(result.issues[0].problem, Problem::failed("it broke"));
}

TEST(OpenWindowsCollector, AScriptedListingCoversAProcessWithoutAPort) {
    Raw raw;
    raw.instances = {instance("chromium", 1, std::nullopt)};
    // An empty listing still counts as an answer, so the process is not reported as unlisted.
    raw.appleScript["chromium"] = listed({});
    EXPECT_TRUE(assembled(raw).issues.empty());
}

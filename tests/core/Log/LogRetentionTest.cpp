#include "Log/DecisionLog.hpp"
#include "Support/AtomicFile.hpp"
#include "support/DecisionLogFixture.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace qg;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;
using qgtest::t0;
using LogRetentionTest = qgtest::DecisionLogFixture;

TEST_F(LogRetentionTest, WithoutHistoryOnlyWaitingLinksStay) {
    auto log = open(30, false);
    auto routed = log.record(link("https://routed.example/", now));
    auto waiting = log.record(link("https://waiting.example/", now));
    log.update(routed,
               {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}, .reason = "r", .trace = {"line"}});
    log.update(waiting, {.status = DecisionStatus::pending, .trace = {"line"}});
    log.flush();
    ASSERT_EQ(open(30, false).all().size(), 1u);
    EXPECT_EQ(log.all()[0].id, waiting);
    EXPECT_TRUE(log.all()[0].trace.empty());
    log.update(waiting, {.status = DecisionStatus::cancelled});
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(contents(log), "[]");
}

TEST_F(LogRetentionTest, SwitchingHistoryOffKeepsPendingEntriesWithoutTraces) {
    auto log = open();
    auto done = log.record(link("https://done.example/", now));
    auto waiting = log.record(link("https://waiting.example/", now));
    log.update(done, {.status = DecisionStatus::picked, .target = BrowserTarget{"b"}, .trace = {"x"}});
    log.update(waiting, {.status = DecisionStatus::pending, .trace = {"y"}});

    log.setKeepHistory(false);
    EXPECT_FALSE(log.keepHistory());
    log.flush();
    auto unrouted = open(30, false).unrouted();
    ASSERT_EQ(unrouted.size(), 1u);
    EXPECT_EQ(unrouted[0].id, waiting);
    EXPECT_TRUE(unrouted[0].trace.empty());

    log.setKeepHistory(true);
    EXPECT_EQ(log.all().size(), 1u);
}

TEST_F(LogRetentionTest, Retention) {
    {
        auto log = open(7);
        log.record(link("https://old-routed.example/", t0 - 8 * 24h));
        log.record(link("https://old-pending.example/", t0 - 8 * 24h));
        // Recording prunes only decided entries: a link still waiting keeps its entry.
        EXPECT_EQ(urls(log.all()),
                  (std::vector<std::string>{"https://old-pending.example/", "https://old-routed.example/"}));
        auto routedId = log.all()[1].id;
        log.update(routedId, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
        log.record(link("https://new.example/", t0));
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://new.example/", "https://old-pending.example/"}));
    }
    {
        // A start with history leaves old entries in the file but not in memory. The newest
        // entry is what the clock is checked against: it stays until later links come.
        auto before = contents();
        now = t0 + 8 * 24h;
        auto log = open(7);
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://new.example/"}));
        EXPECT_EQ(contents(), before);
    }
    {
        // A start without history rewrites the file, with the waiting link that is not too old.
        now = t0 + 8 * 24h;
        auto log = open(7, false);
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://new.example/"}));
        EXPECT_THAT(contents(log), Not(HasSubstr("old-pending")));
    }
}

TEST_F(LogRetentionTest, SetRetentionPrunesAndRetentionIsAtLeastOneDay) {
    auto log = open(30);
    for (auto age : {40 * 24h, 3 * 24h, 12h}) {
        auto id = log.record(link("https://example.com/" + std::to_string(age.count()), t0 - age));
        log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    }
    EXPECT_EQ(log.all().size(), 2u);  // the 40-day entry went at the next record
    log.setRetention(2);
    log.flush();
    EXPECT_EQ(urls(open(30).all()), (std::vector<std::string>{"https://example.com/12"}));
    for (long long days : {0LL, -5LL}) {
        log.setRetention(days);
        EXPECT_EQ(log.all().size(), 1u) << days;
        log.flush();
        EXPECT_EQ(open(days).all().size(), 1u) << days;
    }
}

// A clock set far ahead for a moment, or set back, costs no entry: what is pruned is
// measured against the log's own newest entry and the time this run has seen pass.
TEST_F(LogRetentionTest, ClockJumpsPruneNothing) {
    auto routed = [&](DecisionLog& log, const std::string& url) {
        auto id = log.record(link(url, now));
        log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    };
    const std::vector<std::string> before{"https://c/", "https://b/", "https://a/"};
    {
        auto log = open(30);
        log.flush();  // loaded: the clock is the test's alone from here
        for (auto [url, age] : {std::pair{"https://a/", 20 * 24h}, {"https://b/", 10 * 24h}, {"https://c/", 0 * 24h}}) {
            now = t0 - age;
            routed(log, url);
        }
        now = t0 + 3650 * 24h;
        routed(log, "https://ahead/");
        log.setRetention(30);
        now = t0 + 1h;
        routed(log, "https://back/");
        EXPECT_EQ(urls(log.all()).size(), 5u);
    }
    // Started with the clock ahead, and again with it right: the entry dated ahead stays until its time.
    size_t expected = 5;
    for (auto at : {t0 + 3650 * 24h, t0 + 2h}) {
        now = at;
        auto log = open(30);
        EXPECT_EQ(log.size(), expected++);
        routed(log, "https://started/" + std::to_string(log.size()));
    }
    // Links logged while the clock was 400 days behind are as old as the entries before them.
    now = t0 - 400 * 24h;
    {
        auto log = open(30);
        routed(log, "https://behind/");
    }
    now = t0 + 3h;
    {
        auto log = open(30);
        auto all = urls(log.all());
        EXPECT_EQ(all.size(), 8u);
        EXPECT_EQ(all.front(), "https://behind/");
    }
    // Time the log has seen pass (a link logged then) prunes as always.
    now = t0 + 25 * 24h;
    {
        auto log = open(30);
        EXPECT_EQ(log.size(), 8u);  // the last entry was logged 400 days behind: nothing is aged yet
        routed(log, "https://later/");
    }
    EXPECT_THAT(urls(open(30).all()),
                UnorderedElementsAre("https://c/", "https://ahead/", "https://back/", "https://started/5",
                                     "https://started/6", "https://behind/", "https://later/"));
}

// After a break longer than the retention, the clock, once it has kept step with the time
// since boot for a while, ages the entries from before the break.
TEST_F(LogRetentionTest, AfterALongBreakTheClockThatKeepsStepPrunes) {
    {
        auto log = open(30);
        ASSERT_EQ(log.size(), 0u);  // loaded: its writer reads the clock no more
        for (auto [url, age] : {std::pair{"https://old/", 50 * 24h}, {"https://older-break/", 40 * 24h}}) {
            now = t0 - age;
            auto id = log.record(link(url, now));
            log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
        }
    }
    now = t0;
    const auto trusted = DecisionLog::clockTrustedAfter;
    {
        auto log = open(30);
        EXPECT_EQ(log.size(), 2u);  // not yet: the clock could be one set ahead
    }
    DecisionLog::clockTrustedAfter = std::chrono::seconds(0);
    {
        auto log = open(30);
        log.record(link("https://now/", now));
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://now/"}));
    }
    DecisionLog::clockTrustedAfter = trusted;
}

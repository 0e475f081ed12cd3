#include "OpenTabs/ScriptRunner.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace qg;
using namespace std::chrono_literals;
using ScriptRunner::Result;

namespace {

Result sh(const std::string& script, std::chrono::milliseconds limit = qgtest::patience) {
    return ScriptRunner::run("/bin/sh", {"-c", script}, limit);
}

// Gone, or a zombie that whoever adopted it has still to reap.
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

}  // namespace

TEST(ScriptRunner, CapturesBothStreamsAndTheStatus) {
    EXPECT_EQ(sh("true"), (Result{0, "", "", false}));
    EXPECT_EQ(sh("printf 'out'; printf 'err' >&2; exit 3"), (Result{3, "out", "err", false}));
    // Invalid UTF-8 comes back with replacement characters, not as a failure.
    EXPECT_EQ(sh("printf 'a\\377b'").output,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(ScriptRunner, DrainsMuchErrorOutputWhileTheProgramRuns) {
    // 1 MiB on standard error, then a line on standard output: it would stall on a full pipe.
    auto result = sh("head -c 1048576 /dev/zero | tr '\\0' x >&2; echo done");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error.size(), 1048576u);
    EXPECT_EQ(result.output, "done\n");
}

TEST(ScriptRunner, AProgramPastTheLimitIsStopped) {
    struct Case {
        const char* name;
        const char* setUp;  // before the program says it has started
        const char* wait;   // after that, until it is stopped
        int status;
    };
    for (const Case& c : {
             Case{"sleeper", "", "exec sleep 600", 128 + SIGTERM},
             // Ignores the polite request, so it is killed after the grace period.
             Case{"ignores SIGTERM", "trap '' TERM; ", "sleep 600; sleep 600", 128 + SIGKILL},
         }) {
        SCOPED_TRACE(c.name);
        // Marked once it has set up and said so: a run stopped before that, on a busy
        // machine, tests nothing.
        qgtest::TempDir dir;
        const auto started = dir / "started";
        Result result;
        ASSERT_TRUE(qgtest::withLimitLongEnoughToStart(300ms, [&](std::chrono::milliseconds limit) {
            std::filesystem::remove(started);
            result = sh(std::string(c.setUp) + "echo started; : > '" + started.string() + "'; " + c.wait, limit);
            return std::filesystem::exists(started);
        }));
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, "started\n");  // what it wrote before it ended is kept
    }
}

TEST(ScriptRunner, ADescendantHoldingThePipesDoesNotHoldTheCaller) {
    // The program ends at once; a background child keeps its standard output open.
    // With a limit this long, waiting for the pipes to close would show as a time-out.
    for (const char* script : {"sleep 30 & echo hi", "setsid sleep 30 & echo hi", "trap '' TERM; sleep 30 & echo hi"}) {
        SCOPED_TRACE(script);
        auto result = sh(script, 20s);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "hi\n");
    }
}

TEST(ScriptRunner, AProgramThatCannotStart) {
    auto result = ScriptRunner::run("/nonexistent/program", {}, 1s);
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.timedOut);
    EXPECT_NE(result.error.find("/nonexistent/program"), std::string::npos);
}

namespace {

// Runs a shell that waits for a child of its own in its group (neither ends by itself
// within the limit), ends all runs while it runs, then starts another program; exits 0
// when both runs were killed, the child too, and says what went wrong otherwise.
[[noreturn]] void endAllWhileARunGoesOn() {
    qgtest::TempDir dir;
    const auto started = dir / "started";
    const auto child = dir / "child";
    Result during;
    std::thread run(
        [&] { during = sh("sleep 600 & echo $! > '" + child.string() + "'; : > '" + started.string() + "'; wait"); });
    const bool startedInTime = qgtest::waitUntil([&] { return std::filesystem::exists(started); });
    ScriptRunner::endAll();
    run.join();
    pid_t grandchild = 0;
    std::ifstream(child) >> grandchild;
    const bool groupEnded = grandchild > 0 && qgtest::waitUntil([&] { return ended(grandchild); });
    const Result after = sh("exec sleep 600");
    std::fprintf(stderr, "started %d, during %d/%d, group ended %d, after %d/%d\n", startedInTime, during.status,
                 during.timedOut, groupEnded, after.status, after.timedOut);
    const Result killed{128 + SIGKILL, "", "", false};
    std::_Exit(startedInTime && during == killed && groupEnded && after == killed ? 0 : 1);
}

}  // namespace

TEST(ScriptRunner, EndAllKillsRunningAndLaterProgramsWithTheirGroups) {
    // `endAll` is for good: it runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endAllWhileARunGoesOn(), ::testing::ExitedWithCode(0), "");
}

TEST(ScriptRunner, SeveralRunsAtOnce) {
    EXPECT_TRUE(ScriptRunner::runAll({}, 1s).empty());
    auto results = ScriptRunner::runAll(
        {{"a", {"/bin/sh", {"-c", "echo A"}}}, {"b", {"/bin/sh", {"-c", "echo B >&2; exit 2"}}}}, qgtest::patience);
    EXPECT_EQ(results, (std::map<std::string, Result>{{"a", {0, "A\n", "", false}}, {"b", {2, "", "B\n", false}}}));
}

TEST(ScriptRunner, ResultJSON) {
    Result result{1, "o", "e", true};
    nlohmann::json j = result;
    EXPECT_EQ(j, nlohmann::json::parse(R"({"status":1,"output":"o","error":"e","timedOut":true})"));
    EXPECT_EQ(j.get<Result>(), result);
    j.erase("timedOut");
    EXPECT_THROW(j.get<Result>(), nlohmann::json::exception);
}

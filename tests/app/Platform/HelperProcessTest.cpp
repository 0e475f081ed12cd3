#include "app/Platform/HelperProcess.hpp"

#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iterator>

using namespace qg;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Gone, or a zombie that someone else has to reap.
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

}  // namespace

TEST(HelperProcess, RunsAProgramFromTheSearchPath) {
    auto result = runHelper({"sh", "-c", "echo out; echo err >&2; exit 3"}, qgtest::patience);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "out\n");
    EXPECT_EQ(result.error, "err\n");

    auto missing = runHelper({"qg-no-such-helper"}, qgtest::patience);
    EXPECT_FALSE(missing.started);
    EXPECT_THAT(missing.error, HasSubstr("qg-no-such-helper"));
}

TEST(HelperProcess, AtItsLimitEverythingItStartedEnds) {
    // A script helper whose own helper never ends, and one that is deaf to being asked to end.
    for (const char* script :
         {"sleep 600 & echo $! > \"$0\"; wait", "trap '' TERM; sleep 600 & echo $! > \"$0\"; wait"}) {
        SCOPED_TRACE(script);
        qgtest::TempDir dir;
        const fs::path pidFile = dir.path / "child";
        HelperResult result;
        pid_t child = 0;
        // The limit has to leave the script time to start its child.
        ASSERT_TRUE(qgtest::withLimitLongEnoughToStart(500ms, [&](std::chrono::milliseconds limit) {
            result = runHelper({"sh", "-c", script, pidFile.string()}, limit);
            std::ifstream in(pidFile);
            return bool(in >> child);
        }));
        EXPECT_FALSE(result.started);
        EXPECT_THAT(result.error, HasSubstr("did not finish"));
        EXPECT_TRUE(qgtest::waitUntil([&] { return ended(child); }));
        ::kill(child, SIGKILL);
    }
}

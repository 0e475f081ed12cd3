#include "app/Platform/HelperProcess.hpp"

#include "support/Files.hpp"
#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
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

// Processes still running (not zombies) whose command line names something under `folder`.
std::vector<std::string> runningWith(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.find(folder.string()) != std::string::npos) found.push_back(line);
    }
    return found;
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

// The default-browser check with a desktop entry that is a link to an endless device:
// xdg-settings runs xdg-mime, whose grep would read it for ever.
TEST(HelperProcess, TheDefaultBrowserCheckLeavesNoHelperRunning) {
    QG_REQUIRE_TOOL("xdg-settings");
    qgtest::TempDir dir;
    const fs::path home = dir.path / "home";
    fs::create_directories(home / ".local/share/applications");
    fs::create_symlink("/dev/zero", home / ".local/share/applications/endless.desktop");
    qgtest::writeFile(home / ".config/mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/http=endless.desktop\n");
    auto result = runHelper(
        {"env", "-u", "XDG_CURRENT_DESKTOP", "-u", "DESKTOP_SESSION", "HOME=" + home.string(),
         "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
         "XDG_DATA_DIRS=" + (dir.path / "system").string(), "xdg-settings", "check", "default-web-browser",
         "quillgate.desktop"},
        1s);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(qgtest::waitUntil([&] { return runningWith(dir.path).empty(); }))
        << ::testing::PrintToString(runningWith(dir.path));
}

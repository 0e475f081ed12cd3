#include "Context/ProcessTree.hpp"
#include "Context/RunningProfiles.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qg;
using qgtest::TempDir;

namespace {

// A profile folder whose "lock" link reads `lock` (empty: no link).
BrowserProfile profile(const TempDir& dir, const std::string& id, const std::string& lock) {
    const auto path = dir / id;
    std::filesystem::create_directories(path);
    if (!lock.empty()) std::filesystem::create_symlink(lock, path / "lock");
    BrowserProfile made;
    made.id = id;
    made.name = id;
    made.path = path;
    return made;
}

std::string heldBy(pid_t pid) { return "127.0.0.1:+" + std::to_string(pid); }

}  // namespace

TEST(RunningProfiles, TheLockNamesItsHolder) {
    TempDir dir;
    const std::pair<std::string, std::optional<pid_t>> cases[] = {
        {"127.0.0.1:+1234", 1234},        {"::1:+77", 77},
        {"127.0.0.1:+", std::nullopt},    {"box-1234", std::nullopt},
        {"127.0.0.1:+12x", std::nullopt}, {"127.0.0.1:+-5", std::nullopt},
    };
    int n = 0;
    for (const auto& [lock, pid] : cases)
        EXPECT_EQ(RunningProfiles::lockHolder(profile(dir, "p" + std::to_string(n++), lock).path), pid) << lock;
    EXPECT_EQ(RunningProfiles::lockHolder(profile(dir, "none", "").path), std::nullopt);
}

// A Firefox profile runs where its lock is held by a live process of this user running the
// front browser's program: not where the lock is gone, names a process that ended (a
// killed browser's), or one that runs another program (its id was given again).
TEST(RunningProfiles, AFirefoxProfileRunsWhereALiveBrowserHoldsItsLock) {
    TempDir dir;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const pid_t other = fork();
    if (other == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(qgtest::waitUntil([&] { return ProcessTree::shortName(other) == "sleep"; }));

    CatalogBrowser firefox;
    firefox.definition.id = "firefox-esr";
    firefox.definition.family = BrowserFamily::firefox;
    firefox.profiles = {profile(dir, "default", heldBy(getpid())), profile(dir, "work", ""),
                        profile(dir, "killed", heldBy(gone)), profile(dir, "reused", heldBy(other))};
    EXPECT_EQ(RunningProfiles::of(firefox, getpid()), (std::set<std::string>{"default"}));

    // Where no profile is held by the front browser's program, which one runs is not known.
    firefox.profiles.erase(firefox.profiles.begin());
    EXPECT_EQ(RunningProfiles::of(firefox, getpid()), std::nullopt);
    // A Chromium browser's lock says nothing of its profiles.
    CatalogBrowser chromium = firefox;
    chromium.definition.family = BrowserFamily::chromium;
    chromium.profiles = {profile(dir, "Default", heldBy(getpid()))};
    EXPECT_EQ(RunningProfiles::of(chromium, getpid()), std::nullopt);

    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

// A Chromium profile runs where the browser's process holds a file open in its folder: of
// two profile folders, only the one it loaded, not a neighbour whose name begins alike nor
// one reached by another name of its folder. Nothing open in any: not known.
TEST(RunningProfiles, AChromiumProfileRunsWhereTheBrowserHoldsItsFilesOpen) {
    TempDir dir;
    CatalogBrowser chromium;
    chromium.definition.id = "chromium";
    chromium.definition.family = BrowserFamily::chromium;
    chromium.profiles = {profile(dir, "Default", ""), profile(dir, "Profile 1", ""), profile(dir, "Profile", "")};
    EXPECT_EQ(RunningProfiles::of(chromium, getpid()), std::nullopt);

    std::filesystem::create_directory_symlink(dir / "Profile 1", dir / "linked");
    chromium.profiles[1].path = dir / "linked";
    std::FILE* history = std::fopen((dir / "Profile 1" / "History").c_str(), "w");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(RunningProfiles::of(chromium, getpid()), (std::set<std::string>{"Profile 1"}));
    std::fclose(history);
    EXPECT_EQ(RunningProfiles::of(chromium, getpid()), std::nullopt);
}

/*
 * Checks where the data folder lands for a given environment, which permissions making it private
 * sets, where browser data is looked for, and when a start may ask to become the default. The
 * folder decision is tested with a passed-in map, home and working directory, so it needs no
 * process state. The permission test works on real files in a temporary folder, and the HOME test
 * changes the process environment and puts it back.
 */
#include "Settings/QuillgatePaths.hpp"
#include "Setup/StartupPolicy.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace qg;
namespace fs = std::filesystem;

TEST(QuillgatePaths, DataFolderDecision) {
    const fs::path home = "/home/ada", cwd = "/work";
    struct Case {
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    // An empty variable counts as unset. A relative QUILLGATE_HOME is joined to cwd, but a
    // relative XDG_CONFIG_HOME is passed over, so "relative/cfg" ends at
    // /home/ada/.config/quillgate.
    const Case cases[] = {
        {{{"QUILLGATE_HOME", "~/x"}}, "/home/ada/x"},
        {{{"QUILLGATE_HOME", "/data/qg/"}}, "/data/qg/"},
        {{{"QUILLGATE_HOME", "rel/dir"}}, "/work/rel/dir"},
        {{{"QUILLGATE_HOME", ""}}, "/home/ada/.config/quillgate"},
        {{{"QUILLGATE_HOME", ""}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/quillgate"},
        {{{"XDG_CONFIG_HOME", "relative/cfg"}}, "/home/ada/.config/quillgate"},
        {{{"XDG_CONFIG_HOME", ""}}, "/home/ada/.config/quillgate"},
    };
    for (const auto& c : cases) {
        auto paths = QuillgatePaths::resolve(c.env, home, cwd);
        EXPECT_EQ(paths.root, c.expected);
    }
    QuillgatePaths p("/d");
    EXPECT_EQ(p.settings(), "/d/settings.json");
    EXPECT_EQ(p.rules(), "/d/rules.json");
    EXPECT_EQ(p.customBrowsers(), "/d/browsers.json");
    EXPECT_EQ(p.log(), "/d/log.json");
}

// Browsers on Linux follow $HOME; the user database's home stands in only without it.
TEST(QuillgatePaths, MakingTheDataFolderPrivate) {
    // lstat describes a link itself, not its target. The mask drops the file type bits, and -1
    // stands for a path that cannot be inspected, which no expectation below accepts.
    auto mode = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    for (bool folderToo : {true, false}) {
        SCOPED_TRACE(folderToo);
        qgtest::TempDir dir;
        const QuillgatePaths paths(dir / "data");
        fs::create_directories(paths.crashes());
        ::chmod(paths.root.c_str(), 0755);
        ::chmod(paths.crashes().c_str(), 0755);
        // chmod sets the exact mode whatever the umask is, so a later 0600 can only come from
        // makePrivate.
        for (const auto& file : {paths.log(), fs::path(paths.rules()) += ".corrupt", paths.crashes() / "a.crash",
                                 paths.root / "notes.txt"}) {
            qgtest::writeFile(file, "x");
            ::chmod(file.c_str(), 0644);
        }
        // A settings file linked from elsewhere: the link is not followed.
        qgtest::writeFile(dir / "dotfiles.json", "{}");
        ::chmod((dir / "dotfiles.json").c_str(), 0644);
        fs::create_symlink(dir / "dotfiles.json", paths.settings());
        // A named pipe in a file's place is not waited on.
        ASSERT_EQ(::mkfifo(paths.inbox().c_str(), 0644), 0);

        paths.makePrivate(folderToo);
        EXPECT_EQ(mode(paths.root), folderToo ? 0700 : 0755);
        EXPECT_EQ(mode(paths.crashes()), 0700);
        for (const auto& file : {paths.log(), fs::path(paths.rules()) += ".corrupt", paths.crashes() / "a.crash"})
            EXPECT_EQ(mode(file), 0600) << file;
        EXPECT_EQ(mode(paths.root / "notes.txt"), 0644) << "not a file of ours";
        EXPECT_EQ(mode(dir / "dotfiles.json"), 0644);
        EXPECT_EQ(mode(paths.inbox()), 0644);
    }
    // A missing folder is made private, with the folders it needs.
    qgtest::TempDir dir;
    // Passing false spares only a root that already exists; both folders are new here.
    QuillgatePaths(dir / "a" / "b").makePrivate(false);
    EXPECT_EQ(mode(dir / "a"), 0700);
    EXPECT_EQ(mode(dir / "a" / "b"), 0700);
}

TEST(QuillgatePaths, BrowserDataRootFollowsHome) {
    const char* old = std::getenv("HOME");
    // setenv may invalidate the pointer from getenv, so the value is copied first; old then only
    // tells whether HOME was set.
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/tmp/qg-elsewhere", 1);
    EXPECT_EQ(QuillgatePaths::browserDataRoot(), "/tmp/qg-elsewhere");
    ::unsetenv("HOME");
    EXPECT_EQ(QuillgatePaths::browserDataRoot(), QuillgatePaths::realHome());
    if (old) ::setenv("HOME", saved.c_str(), 1);
}

TEST(StartupPolicy, AsksToBeDefaultOnlyOnAnOrdinaryStart) {
    using StartupPolicy::Launch;
    // The first two calls differ only in the launch kind, so being started for a link is enough to
    // suppress the question.
    EXPECT_FALSE(StartupPolicy::shouldAskToBeDefault(false, Launch::forLink, false, false));
    EXPECT_TRUE(StartupPolicy::shouldAskToBeDefault(false, Launch::login, false, false));
    EXPECT_FALSE(StartupPolicy::shouldAskToBeDefault(false, Launch::normal, false, true));
}

#include "Settings/QuillgatePaths.hpp"
#include "Setup/StartupPolicy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qg;
namespace fs = std::filesystem;

TEST(QuillgatePaths, DataFolderDecision) {
    const fs::path home = "/home/ada", cwd = "/work";
    struct Case {
        std::map<std::string, std::string> env;
        fs::path expected;
    };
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
    EXPECT_EQ(QuillgatePaths::macDefaultRoot("/Users/ada/Library/Application Support", "/x"),
              "/Users/ada/Library/Application Support/Quillgate");
    EXPECT_EQ(QuillgatePaths::macDefaultRoot("", "/Users/ada/Library/Application Support"),
              "/Users/ada/Library/Application Support/Quillgate");
}

// Browsers on Linux follow $HOME; the user database's home stands in only without it.
TEST(QuillgatePaths, BrowserDataRootFollowsHome) {
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/tmp/qg-elsewhere", 1);
    EXPECT_EQ(QuillgatePaths::browserDataRoot(), "/tmp/qg-elsewhere");
    ::unsetenv("HOME");
    EXPECT_EQ(QuillgatePaths::browserDataRoot(), QuillgatePaths::realHome());
    if (old) ::setenv("HOME", saved.c_str(), 1);
}

TEST(StartupPolicy, InstalledLocationsAndQuestions) {
    const fs::path home = "/Users/ada";
    struct Case {
        const char* path;
        bool installed;
    };
    const Case cases[] = {
        {"/Volumes/Applications/Quillgate.app", false},
        {"/Applications/Tools/Quillgate.app", true},
        {"/Users/ada/Applications/Quillgate.app", true},
        {"~/Applications/Quillgate.app", true},
        {"/Users/ada/Downloads/Quillgate.app", false},
        {"/private/var/folders/x/AppTranslocation/y/Quillgate.app", false},
        {"/Users/ada/Downloads/../Applications/Quillgate.app", true},
        {"/Applications/../Volumes/Quillgate.app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(StartupPolicy::isInstalled(c.path, home), c.installed);
    }
    using StartupPolicy::Launch;
    EXPECT_FALSE(StartupPolicy::shouldAskToBeDefault(false, Launch::forLink, false, false));
    EXPECT_TRUE(StartupPolicy::shouldAskToBeDefault(false, Launch::login, false, false));
    EXPECT_FALSE(StartupPolicy::shouldAskToBeDefault(false, Launch::normal, false, true));
}

#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/DesktopEntries.hpp"
#include "Catalog/DesktopExec.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"
#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

using namespace qg;
using qgtest::TempDir;
namespace fs = std::filesystem;

namespace {

const char* const chromiumProgram = "/usr/bin/chromium";

// Runs a program with the given environment; the exit status, or -1 when it
// could not start or did not finish in time (it is killed then).
int run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
        std::chrono::seconds limit) {
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, so all of it can be stopped
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command prefix that cuts a child off the network: a fresh network
// namespace (as root, or in a user namespace), or nothing where neither is allowed.
std::vector<std::string> offlinePrefix(const std::vector<std::string>& environment) {
    for (std::vector<std::string> prefix : {std::vector<std::string>{"/usr/bin/unshare", "-n"},
                                            std::vector<std::string>{"/usr/bin/unshare", "-r", "-n"}}) {
        auto probe = prefix;
        probe.push_back("/bin/true");
        if (::access(prefix[0].c_str(), X_OK) == 0 && run(probe, environment, qgtest::patience) == 0) return prefix;
    }
    return {};
}

}  // namespace

// Chromium writes "Local State" and the profiles' "Preferences" itself; the
// catalog reads both profiles back from what it wrote, in the XDG configuration
// folder of the environment rather than under the home folder.
TEST(ChromiumProfiles, CatalogFromALiveHeadlessChromium) {
    QG_REQUIRE_TOOL(chromiumProgram);
    TempDir tree;
    const fs::path home = tree / "home";
    const fs::path userData = tree / "config/chromium";
    // A new profile takes its display name from its preferences.
    tree.write("config/chromium/Default/Preferences", R"({"profile": {"name": "Home"}})");
    tree.write("config/chromium/Profile 1/Preferences", R"({"profile": {"name": "Work"}})");

    const std::vector<std::string> environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                               "XDG_CONFIG_HOME=" + (tree / "config").string(),
                                               "XDG_CACHE_HOME=" + (home / ".cache").string()};
    const auto prefix = offlinePrefix(environment);
    for (const char* profile : {"Default", "Profile 1"}) {
        auto command = prefix;
        for (std::string argument :
             {std::string(chromiumProgram), std::string("--headless"), std::string("--no-sandbox"),
              std::string("--disable-gpu"), std::string("--no-first-run"),
              std::string("--disable-background-networking"), std::string("--disable-component-update"),
              std::string("--disable-sync"),
              // Nothing resolves and every request goes to a closed local port.
              std::string("--host-resolver-rules=MAP * ~NOTFOUND"), std::string("--proxy-server=127.0.0.1:9"),
              "--user-data-dir=" + userData.string(), std::string("--profile-directory=") + profile,
              std::string("--dump-dom"), std::string("about:blank")})
            command.push_back(argument);
        ASSERT_EQ(run(command, environment, qgtest::patience), 0) << "chromium failed for " << profile;
    }
    ASSERT_TRUE(fs::exists(userData / "Local State"));

    fs::create_directories(tree / "share/applications");
    fs::copy_file(fs::path(QG_FIXTURES) / "Catalog/applications/chromium.desktop",
                  tree / "share/applications/chromium.desktop");
    auto handlers = DesktopEntries::httpHandlers(home, {{"XDG_DATA_DIRS", (tree / "share").string()}});
    auto homes = BrowserHomes::fromEnvironment(
        {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (tree / "config").string()}}, "/nonexistent");
    auto catalog = BrowserCatalog::discover(handlers, {}, homes, std::nullopt, DesktopExec::isExecutableFile);

    auto chromium = catalog.browser("chromium");
    ASSERT_NE(chromium, nullptr);
    EXPECT_EQ(chromium->definition.dataDir, userData.string());
    EXPECT_FALSE(chromium->dataBlocked);
    ASSERT_EQ(chromium->profiles.size(), 2u);
    EXPECT_EQ(chromium->profiles[0].id, "Default");
    EXPECT_EQ(chromium->profiles[0].name, "Home");
    EXPECT_EQ(chromium->profiles[1].id, "Profile 1");
    EXPECT_EQ(chromium->profiles[1].name, "Work");
    for (const auto& profile : chromium->profiles) {
        EXPECT_EQ(profile.path, userData / profile.id);
        EXPECT_EQ(profile.email, std::nullopt);  // not signed in
        ASSERT_TRUE(profile.avatarColor.has_value());
        EXPECT_EQ(*profile.avatarColor >> 24, 0xFFu);  // colours are stored opaque
    }
    EXPECT_EQ(catalog.allTargets(), (std::vector<BrowserTarget>{{"chromium", "Default"}, {"chromium", "Profile 1"}}));
    EXPECT_EQ(catalog.avatar({"chromium", "Profile 1"})->initial, "W");
}

#include "Catalog/ProcessArguments.hpp"
#include "Catalog/ProcessInspector.hpp"
#include "Launch/BrowserInstance.hpp"
#include "Launch/ChromiumLaunch.hpp"
#include "Launch/PortOwner.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace qg;
using ::testing::Contains;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// A headless Chromium with its own data folder and a DevTools port of its choosing,
// started in its own process group and killed with it at the end.
class HeadlessChromium {
  public:
    HeadlessChromium() {
        dataDir_ = (folder_ / "data").string();
        fs::create_directories(folder_ / "home");
        std::vector<std::string> args = {"/usr/bin/chromium",
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + dataDir_,
                                         "--remote-debugging-port=0",
                                         "about:blank"};
        std::vector<std::string> env = {"HOME=" + (folder_ / "home").string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }

    ~HeadlessChromium() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Waits (with a generous deadline) until the browser has written its port file.
    bool waitForActivePort() const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(dataDir_ + "/DevToolsActivePort");
            std::string first;
            if (in && std::getline(in, first) && !first.empty()) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    pid_t pid() const { return pid_; }
    const std::string& dataDir() const { return dataDir_; }

  private:
    qgtest::TempDir folder_{"qg-chromium"};
    std::string dataDir_;
    pid_t pid_ = 0;
};

}  // namespace

TEST(LiveChromium, CommandLineAndActivePortOfARunningBrowser) {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
    HeadlessChromium browser;
    ASSERT_GT(browser.pid(), 0);
    ASSERT_TRUE(browser.waitForActivePort());

    auto args = ProcessArguments::arguments(browser.pid());
    ASSERT_TRUE(args);
    EXPECT_THAT(*args, Contains("--user-data-dir=" + browser.dataDir()));
    EXPECT_EQ(ProcessInspector::userDataDir(*args), browser.dataDir());

    ChromiumLaunch launch(*args);
    EXPECT_EQ(launch.userDataDir, browser.dataDir());
    EXPECT_EQ(launch.debuggingPort, 0);
    EXPECT_TRUE(launch.isAutomation);  // --headless

    std::ifstream file(browser.dataDir() + "/DevToolsActivePort");
    int written = 0;
    file >> written;
    auto port = launch.port(launch.userDataDir);
    ASSERT_TRUE(port);
    EXPECT_EQ(*port, written);
    EXPECT_EQ(PortOwner::listener(*port, browser.pid()), browser.pid());
    EXPECT_EQ(PortOwner::listener(*port), browser.pid());

    auto instance = BrowserInstance::inspect("org.chromium.Chromium", browser.pid(), std::nullopt,
                                             [](std::string_view) { return std::optional<std::string>(); });
    EXPECT_EQ(instance.launch, launch);
    EXPECT_EQ(instance.port, written);
    EXPECT_EQ(instance.portOwner, browser.pid());
    EXPECT_TRUE(instance.portVerified());

    // A browser without the Chromium scripting dictionary never gets a port.
    auto firefox = BrowserInstance::inspect("org.mozilla.firefox", browser.pid(), std::nullopt, nullptr);
    EXPECT_EQ(firefox.launch, launch);
    EXPECT_EQ(firefox.port, std::nullopt);
}

TEST(PortOwner, NamesTheProcessThatListensOnAStalePort) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);

    // Bound but not listening: nobody accepts connections yet.
    EXPECT_EQ(PortOwner::listener(port), std::nullopt);
    ASSERT_EQ(listen(sock, 1), 0);
    EXPECT_EQ(PortOwner::listener(port), getpid());

    // A browser whose data folder names that port: the instance sees the port is not its own.
    BrowserInstance stale("org.chromium.Chromium", getppid(), std::nullopt, {"chromium"}, port);
    stale.portOwner = PortOwner::listener(port, stale.pid);
    EXPECT_EQ(stale.portOwner, getpid());
    EXPECT_FALSE(stale.portVerified());
    close(sock);
    EXPECT_EQ(PortOwner::listener(port), std::nullopt);
    EXPECT_EQ(PortOwner::listener(0), std::nullopt);
}

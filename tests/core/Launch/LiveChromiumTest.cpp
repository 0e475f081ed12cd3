#include "Catalog/ProcessArguments.hpp"
#include "Catalog/ProcessCommandLine.hpp"
#include "Context/ProcessTree.hpp"
#include "Launch/BrowserInstance.hpp"
#include "Launch/ChromiumLaunch.hpp"
#include "Launch/PortOwner.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/LoopbackPort.hpp"
#include "support/PythonServer.hpp"
#include "support/RequireTool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

using namespace qg;
using qgtest::HeadlessChromium;
using ::testing::Contains;

TEST(LiveChromium, CommandLineAndActivePortOfARunningBrowser) {
    QG_REQUIRE_TOOL(HeadlessChromium::program);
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
    EXPECT_EQ(PortOwner::listenerUsers(port), std::vector<std::uint32_t>{});
    ASSERT_EQ(listen(sock, 1), 0);
    EXPECT_EQ(PortOwner::listener(port), getpid());
    // The socket's user, without looking for its process.
    EXPECT_EQ(PortOwner::listenerUsers(port), std::vector<std::uint32_t>{getuid()});

    // A browser whose data folder names that port: the instance sees the port is not its own.
    BrowserInstance stale("org.chromium.Chromium", getppid(), std::nullopt, {"chromium"}, port);
    stale.portOwner = PortOwner::listener(port, stale.pid);
    EXPECT_EQ(stale.portOwner, getpid());
    EXPECT_FALSE(stale.portVerified());
    close(sock);
    EXPECT_EQ(PortOwner::listener(port), std::nullopt);
    EXPECT_EQ(PortOwner::listener(0), std::nullopt);
    EXPECT_EQ(PortOwner::listenerUsers(0), std::nullopt);
}

// A browser whose /proc command line is one string (it rewrote its title) and whose data
// folder still names the port of an earlier run, now another program's: every reader of
// its arguments splits it the same way, and the port it holds is the one found, also for
// the desktop entry's identifier the bounce and the open-windows panel go by.
TEST(BrowserInstance, ARetitledBrowserGetsThePortItHolds) {
    QG_REQUIRE_TOOL("python3");
    qgtest::TempDir folder{"qg-retitled"};
    const std::string dataDir = (folder.path / "my data").string();
    qgtest::LoopbackListener other;
    ASSERT_GT(other.port(), 0);
    folder.write("my data/DevToolsActivePort", std::to_string(other.port()) + "\n/devtools/browser/old\n");

    qgtest::PythonServer browser("Launch/retitled-browser.py",
                                 {"--user-data-dir=" + dataDir, "--remote-debugging-port=0"});
    int port = 0;
    ASSERT_EQ(std::fscanf(browser.output(), "%d", &port), 1);
    const std::vector<std::string> title{"/usr/lib/chromium/chromium", "--user-data-dir=" + dataDir,
                                         "--remote-debugging-port=" + std::to_string(port)};
    EXPECT_EQ(ProcessArguments::arguments(browser.pid()), title);
    EXPECT_EQ(ProcessInspector::arguments(browser.pid()), title);
    auto process = ProcessTree::read(browser.pid());
    ASSERT_TRUE(process);
    EXPECT_EQ(process->argv, title);

    for (const char* desktopID : {"chromium", "org.chromium.Chromium"}) {
        SCOPED_TRACE(desktopID);
        auto instance = BrowserInstance::inspect(desktopID, browser.pid(), std::nullopt, nullptr);
        EXPECT_EQ(instance.launch.userDataDir, dataDir);
        EXPECT_EQ(instance.port, port);
        EXPECT_TRUE(instance.portVerified());
    }
}

#include "app/Picker/OpenWindowsLoader.hpp"

#include "Context/ProcessTree.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/RequireTool.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qg;

namespace {

// The processes of a process group: a browser and its helpers.
std::vector<pid_t> group(pid_t leader) {
    std::vector<pid_t> members;
    for (pid_t pid : ProcessTree::all())
        if (getpgid(pid) == leader) members.push_back(pid);
    return members;
}

}  // namespace

// The open-windows panel's listing with the desktop's Chromium, started through its
// launcher script with a fixed DevTools port: the browser process is listed, its helpers
// are not (Chromium rewrites their command lines as one string), and its window is
// listed with no remedy offered for a port it already has.
TEST(OpenWindowsLoader, ListsARunningChromiumOnceWithItsWindow) {
    QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program);
    qgtest::HeadlessChromium browser({"--ozone-platform=headless"}, qgtest::HeadlessChromium::Port::fixed);
    const auto port = browser.devToolsPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(qgtest::waitUntil([&] { return group(browser.pid()).size() > 1; }));

    std::vector<OpenWindowsCollector::Running> running;
    for (const auto& app : OpenWindowsLoader::runningApps())
        if (getpgid(app.pid) == browser.pid()) running.push_back(app);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].pid, browser.pid());
    EXPECT_EQ(running[0].bundleID, "chromium");

    auto result =
        OpenWindowsLoader::load(BrowserCatalog({qgtest::chromiumWithDataFolder("mine", browser.dataDir())}), running);
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].browser, "mine");
    ASSERT_EQ(result.groups[0].entries.size(), 1u);
    ASSERT_TRUE(result.groups[0].entries[0].window.cdp.has_value());
    EXPECT_EQ(result.groups[0].entries[0].window.cdp->port, *port);
    EXPECT_TRUE(result.issues.empty());
}

#include "app/Desktop/DesktopShellWindows.hpp"

#include "AppFakes.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/RequireTool.hpp"
#include "support/ShortLinkServer.hpp"

#include <gtest/gtest.h>

using namespace qg;

// The bounce with the desktop's Chromium in front, started through its launcher script
// with a fixed DevTools port: its tab is read over that port and offered in the picker.
TEST(DesktopShellWindows, BouncesTheFrontTabOfTheDesktopsChromium) {
    QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program);
    QG_REQUIRE_TOOL("python3");
    qgtest::ShortLinkServer pages(nlohmann::json{{"127.0.0.1/page", {{"status", 200}}}});
    const std::string page = pages.base("127.0.0.1") + "/page";
    qgtest::HeadlessChromium browser({"--ozone-platform=headless"}, qgtest::HeadlessChromium::Port::fixed, page);
    const auto port = browser.devToolsPort();
    ASSERT_TRUE(port);
    auto showsPage = [&] {
        try {
            for (const auto& target : CDP::list({.port = *port}, qgtest::patience).targets)
                if (target.url == page) return true;
        } catch (const std::exception&) {}
        return false;
    };
    ASSERT_TRUE(qgtest::waitUntil(showsPage));

    qgtest::ModelFixture f;
    f.moreBrowsers = {"chromium"};
    auto& model = f.started();
    f.desktop.front = RunningApp{browser.pid(), "chromium"};
    DesktopShellWindows shell(model, f.desktop);
    shell.bounceFrontTab();
    ASSERT_TRUE(qgtest::waitFor([&] { return !f.picker->held().empty() || !f.alerts->shown.empty(); }));
    EXPECT_EQ(f.alerts->shown, std::vector<std::string>{});
    ASSERT_EQ(f.picker->held().size(), 1u);
    EXPECT_EQ(f.picker->held()[0].url.absoluteString(), page);
    ASSERT_EQ(model.outcomes().bounces().size(), 1u);
    const auto& tab = model.outcomes().bounces().begin()->second;
    ASSERT_TRUE(tab.devTools.has_value());
    EXPECT_EQ(tab.devTools->port, *port);
}

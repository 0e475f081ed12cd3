// The DevTools client against a real headless Chromium.
#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/Links.hpp"
#include "support/OtherListener.hpp"
#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qg;
using nlohmann::json;
using qgtest::HeadlessChromium;
using qgtest::url;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

constexpr auto limit = qgtest::patience;

json call(int port, const std::string& method, const json& params = json::object()) {
    auto session = CDP::Session::open({.port = port}, CDP::deadlineAfter(limit));
    return session.call(method, params);
}

// Every page's address with the window the browser puts it in, asked directly.
std::map<std::string, std::int64_t> windowsOfPages(int port) {
    auto session = CDP::Session::open({.port = port}, CDP::deadlineAfter(limit));
    std::map<std::string, std::int64_t> placed;
    const json targets = session.call("Target.getTargets");
    for (const auto& info : targets["targetInfos"]) {
        if (info["type"] != "page") continue;
        try {
            placed[info["url"]] =
                session.call("Browser.getWindowForTarget", {{"targetId", info["targetId"]}})["windowId"];
        } catch (const CDP::Failure&) {
            // A page that went away between the two calls (the browser's own start page) has no window.
        }
    }
    return placed;
}

std::string newWindow(int port, const std::string& address) {
    return call(port, "Target.createTarget", {{"url", address}, {"newWindow", true}})["targetId"];
}

}  // namespace

TEST(LiveDevTools, ListsWindowsOpensALinkInOneAndClosesATab) {
    QG_REQUIRE_TOOL(HeadlessChromium::program);
    HeadlessChromium browser;
    auto port = browser.devToolsPort();
    ASSERT_TRUE(port);

    // Two more windows beside the first one, two tabs each.
    newWindow(*port, "about:blank#one-a");
    call(*port, "Target.createTarget", {{"url", "about:blank#one-b"}});
    newWindow(*port, "about:blank#two-a");
    const std::string twoB = call(*port, "Target.createTarget", {{"url", "about:blank#two-b"}})["targetId"];
    const auto placed = windowsOfPages(*port);
    ASSERT_EQ(placed.size(), 5u);
    const std::int64_t second = placed.at("about:blank#two-a");
    ASSERT_NE(second, placed.at("about:blank#one-a"));

    auto listing = CDP::list({.port = *port}, limit);
    auto windows = CDP::windows(listing, "chromium", *port, browser.pid());
    ASSERT_EQ(windows.size(), 3u);
    std::map<std::string, std::int64_t> listed;
    for (const auto& [window, context] : windows) {
        EXPECT_EQ(window.cdp->port, *port);
        EXPECT_EQ(window.cdp->pid, browser.pid());
        EXPECT_EQ(window.tabCount, static_cast<std::int64_t>(window.tabs.size()));
        for (const auto& tab : window.tabs) listed[tab.url] = window.windowID;
    }
    // Only pages are listed, each in the window the browser names.
    EXPECT_EQ(listed, placed);

    const OpenWindows::Window* target = nullptr;
    for (const auto& [window, context] : windows)
        if (window.windowID == second) target = &window;
    ASSERT_TRUE(target);
    auto notes = CDP::open(url("about:blank#opened"), *target->cdp, limit);
    EXPECT_THAT(notes, ElementsAre("opened through DevTools (port " + std::to_string(*port) + ")"));
    EXPECT_EQ(windowsOfPages(*port).at("about:blank#opened"), second);

    // A tab closed by its target id leaves the browser.
    CDP::closeTarget({.port = *port}, twoB, limit);
    EXPECT_TRUE(qgtest::waitUntil([&] { return !windowsOfPages(*port).contains("about:blank#two-b"); }));
}

// Another program holds 127.0.0.1 at the port Chromium is told to use, so Chromium listens
// on ::1 at it: the browser is asked there and gets the link; the other program is never
// connected to.
TEST(LiveDevTools, ABrowserOnIPv6BesideAnotherProgramOnIPv4IsAskedWhereItListens) {
    QG_REQUIRE_TOOL(HeadlessChromium::program);
    const qgtest::OtherListener other;
    const int port = other.port();
    ASSERT_NE(port, 0);
    HeadlessChromium browser({"--headless"}, HeadlessChromium::Port::fixed, "about:blank", {},
                             HeadlessChromium::Folder::own, port);
    ASSERT_EQ(browser.devToolsPort(), port);

    const auto endpoint = CDP::browserEndpoint(port, browser.pid());
    EXPECT_EQ(endpoint, (CDP::Endpoint{"::1", port}));
    auto windows = CDP::windows(CDP::list(endpoint, limit), "chromium", port, browser.pid());
    ASSERT_FALSE(windows.empty());
    EXPECT_THAT(CDP::open(url("about:blank#token=secret"), *windows.front().first.cdp, limit),
                ElementsAre("opened through DevTools (port " + std::to_string(port) + ")"));
    EXPECT_TRUE(qgtest::waitUntil([&] {
        auto session = CDP::Session::open(endpoint, CDP::deadlineAfter(limit));
        const json targets = session.call("Target.getTargets");
        for (const auto& info : targets["targetInfos"])
            if (info["url"] == "about:blank#token=secret") return true;
        return false;
    }));
    EXPECT_FALSE(other.connected()) << other.connections();
}

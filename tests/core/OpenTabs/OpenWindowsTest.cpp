/*
 * Checks the values derived from window, tab, entry and group records: identities, browser
 * targets, hosts and display titles. A window's identity changes once a DevTools reference is
 * attached, an entry turns its attribution into a target, and display titles fall back to the tab
 * host tested separately here.
 */
#include "OpenTabs/OpenWindows.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace qg;
using namespace qg::OpenWindows;
using Lines = std::vector<std::string>;

TEST(OpenWindows, RecordIdentitiesAndTargets) {
    // With no count given, tabCount takes the number of listed tabs, here 1.
    Window listed("com.google.Chrome", 7, "Docs", false, {{"A", "https://a.test/"}}, std::nullopt, 1);
    EXPECT_EQ(listed.tabCount, 1);
    EXPECT_EQ(listed.id(), "com.google.Chrome#7");
    Window viaDevTools = listed;
    viaDevTools.cdp = CDP::WindowRef{9222, 4242, 7, "T1", std::nullopt};
    EXPECT_EQ(viaDevTools.id(), "com.google.Chrome#9222#7");
    EXPECT_NE(listed, viaDevTools);

    // The target takes its browser from the entry, not from the window, hence "chrome-work". A
    // profile attribution fills the profile, a private one sets only the last flag, and an unknown
    // one leaves just the browser.
    EXPECT_EQ((Entry{listed, "chrome-work", WindowAttribution::Result::profile("Default")}.target()),
              (BrowserTarget{"chrome-work", "Default", std::nullopt, false}));
    EXPECT_EQ((Entry{listed, "c", WindowAttribution::Result::privateWindow()}.target()),
              (BrowserTarget{"c", std::nullopt, std::nullopt, true}));
    EXPECT_EQ((Entry{listed, "c", WindowAttribution::Result::unknown()}.target()), BrowserTarget{"c"});

    nlohmann::json j = *viaDevTools.cdp;
    // Keys come out in alphabetical order, and the empty optional is omitted instead of written as
    // null. Reading the text back must restore it as empty.
    EXPECT_EQ(j.dump(), R"({"pid":4242,"port":9222,"tabTargetID":"T1","windowID":7})");
    EXPECT_EQ(j.get<CDP::WindowRef>(), *viaDevTools.cdp);
}

TEST(OpenWindows, TabHosts) {
    struct Case {
        std::string url;
        std::optional<std::string> host;
    } cases[] = {
        {"https://www.Example.COM/a", "example.com"},
        {"HTTP://WWW.example.org", "example.org"},
        {"https://www.www.example.org/", "www.example.org"},
        {"https://b%C3%BCcher.example/", "b\u00FCcher.example"},
        {"https://www./", std::nullopt},
        {"file:///etc/hosts", std::nullopt},
        {"chrome://newtab/", std::nullopt},
        {"about:blank", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ((Tab{"", c.url}.host()), c.host) << c.url;
}

TEST(OpenWindows, DisplayTitles) {
    // The active index counts from 1, so 2 selects "Second" and 0 means no active tab. The
    // fallbacks run from the active tab's title to the window title, then the first tab's host,
    // then its full address. "Second" is not used when that tab is inactive, even if the window
    // has no title.
    const std::vector<Tab> tabs{{"", "https://www.news.example/today"}, {"Second", "https://b.example/"}};
    struct Case {
        const char* what;
        std::string title;
        std::vector<Tab> tabs;
        std::int64_t active;
        std::string shown;
    } cases[] = {
        {"the active tab's title", "Window", tabs, 2, "Second"},
        {"an untitled active tab", "Window", tabs, 1, "Window"},
        {"no active tab", "Window", tabs, 0, "Window"},
        {"an active index past the tabs", "Window", tabs, 3, "Window"},
        {"no titles: the first tab's host", "", tabs, 0, "news.example"},
        {"no host: the first tab's address", "", {{"", "chrome://settings/"}}, 1, "chrome://settings/"},
        {"nothing at all", "", {}, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Window("b", 1, c.title, false, c.tabs, std::nullopt, c.active).displayTitle(), c.shown) << c.what;
}

TEST(OpenWindows, GroupIdentitiesDifferByAttribution) {
    using Result = WindowAttribution::Result;
    std::set<std::string> ids;
    for (const auto& attribution : {Result::profile("Default"), Result::profile("Profile 1"), Result::noProfiles(),
                                    Result::privateWindow(), Result::unknown()})
        ids.insert(Group{"chromium", attribution, {}}.id());
    // A set drops duplicates, so a size of 5 shows that no two attributions share an identity.
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ((Group{"chromium", Result::profile("Default"), {}}.id()), "chromium|profile:Default");
    EXPECT_NE((Group{"a", Result::unknown(), {}}.id()), (Group{"b", Result::unknown(), {}}.id()));
}

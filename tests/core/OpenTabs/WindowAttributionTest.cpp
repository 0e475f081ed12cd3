/*
 * Checks how a browser window is matched to the profile it belongs to. Two kinds of evidence feed
 * the answer: the window title, split into a page and a profile name, and the addresses in each
 * profile's session, on which the window's tabs vote. The first tests take these steps one at a
 * time, and the later ones send lists of windows through `attribute` and `attributeByContext`,
 * which give one result per window in the same order. Where the evidence conflicts or names
 * nobody, the expected answer is unknown.
 */
#include "OpenTabs/OpenWindows.hpp"
#include "OpenTabs/WindowAttribution.hpp"

#include "support/CatalogTestSupport.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace qg::WindowAttribution;
using OpenWindows::Tab;
using OpenWindows::Window;
using qgtest::profile;

namespace {

// Chrome's names are written out, while Edge's come from `appNames`, so the Edge rows below also
// need that list to hold "Microsoft Edge".
const std::vector<std::string> chrome{"Google Chrome"};
const std::vector<std::string> edge = *appNames("com.microsoft.edgemac");

// Tabs get an address but no title, and the tab count is left unset.
Window window(std::string title, std::vector<std::string> urls = {}, bool isPrivate = false) {
    std::vector<Tab> tabs;
    for (auto& url : urls) tabs.push_back({"", std::move(url)});
    return Window("com.google.Chrome", 1, std::move(title), isPrivate, std::move(tabs), std::nullopt, 1);
}

// `email` and `accounts` are separate sources for telling profiles of the same name apart;
// ProfileNames uses one of each.
BrowserProfile account(std::string id, std::string name, std::optional<std::string> email,
                       std::vector<std::string> accounts = {}) {
    auto p = profile(std::move(id), std::move(name));
    p.email = std::move(email);
    p.googleAccounts = std::move(accounts);
    return p;
}

CatalogBrowser chromeWith(std::vector<BrowserProfile> profiles) {
    return qgtest::browser("com.google.Chrome", "Chrome", BrowserFamily::chromium, "/c", std::move(profiles));
}

}  // namespace

TEST(WindowAttribution, SplitTitles) {
    struct Case {
        std::string title;
        // Null means no known app names; the loop passes an empty list for it.
        const std::vector<std::string>* names;
        bool profileAfterApp;
        Split split;
    };
    // The page keeps its own dashes: "P - Q - Google Chrome - W" gives "P - Q" and "W". One row
    // has a zero-width character between the blank and the dash, which must not stop the separator
    // from matching. " - Google Chrome" has no page before the app name and stays whole apart from
    // its leading blank. Titles without a known app name stay whole too, with no profile rather
    // than an empty one.
    const std::vector<Case> cases{
        {"P - Google Chrome - W", &chrome, true, {"P", "W"}},
        {"P - Google Chrome", &chrome, true, {"P", std::nullopt}},
        {"P", &chrome, true, {"P", std::nullopt}},
        {"P - Q - Google Chrome - W", &chrome, true, {"P - Q", "W"}},
        {"P - W - Microsoft Edge", &edge, false, {"P", "W"}},
        {"P - Microsoft Edge", &edge, false, {"P", std::nullopt}},
        {"  P \u200B- Google Chrome - W\u200D \n", &chrome, true, {"P", "W"}},
        {"P - Firefox", &chrome, true, {"P - Firefox", std::nullopt}},
        {" - Google Chrome", &chrome, true, {"- Google Chrome", std::nullopt}},
        {"P - Google Chrome - W", nullptr, true, {"P - Google Chrome - W", std::nullopt}},
    };
    const std::vector<std::string> none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(split(c.title, c.names ? *c.names : none, c.profileAfterApp), c.split);
    }
    // The lookup is case-sensitive: only the small c differs from Chrome's bundle ID.
    EXPECT_EQ(appNames("com.google.chrome"), std::nullopt);
}

TEST(WindowAttribution, ProfileNames) {
    const std::vector<BrowserProfile> profiles{
        account("Default", "W", "Ann@Work.example"),
        account("Profile 1", "W", std::nullopt, {"ann@home.example"}),
        account("Profile 2", "Team (old)", std::nullopt),
        account("Profile 3", "Solo", std::nullopt),
    };
    struct Case {
        const char* name;
        std::optional<std::string> id;
    };
    for (const Case& c : {
             Case{"W", std::nullopt},
             Case{"W (work.EXAMPLE)", "Default"},
             Case{"W (HOME)", "Profile 1"},
             Case{"W (example)", std::nullopt},
             Case{"Team (old)", "Profile 2"},
             Case{"Solo (anything)", "Profile 3"},
             Case{"Nobody", std::nullopt},
             Case{"Nobody)", std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profile(c.name, profiles), c.id);
    }
}

TEST(WindowAttribution, SessionVotes) {
    const SessionURLs sessions{{"A", {"https://a/1", "https://a/2", "https://both/"}},
                               {"B", {"https://b/1", "https://both/"}}};
    struct Case {
        const char* name;
        std::vector<std::string> urls;
        std::optional<std::string> id;
    };
    // The first row names A although one of its four pages is unknown and another is in both
    // lists. Two pages of five are too few, and one each for A and B is a tie. Addresses such as
    // file: and about: are not web pages and leave nothing to decide on.
    for (const Case& c : {
             Case{"half of four", {"https://a/1", "HTTPS://x/", "https://a/2#frag", "https://both/"}, "A"},
             Case{"two of five", {"https://a/1", "https://a/2", "https://x/", "https://y/", "https://z/"}, {}},
             Case{"split vote", {"https://a/1", "https://b/1"}, {}},
             Case{"no web pages", {"file:///a", "about:blank"}, {}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionProfile(window("", c.urls), sessions), c.id);
    }
    EXPECT_EQ(sessionProfile(window("", {"https://a/1"}), {}), std::nullopt);
}

TEST(WindowAttribution, ScriptedWindows) {
    auto two = chromeWith({account("Default", "Me", {}), account("Profile 1", "Work", {})});
    const SessionURLs pointsToDefault{{"Default", {"https://d/"}}, {"Profile 1", {"https://w/"}}};
    struct Case {
        const char* name;
        CatalogBrowser browser;
        bool shared;
        std::vector<Window> windows;
        // The braces below give the desktop titles first, then the session addresses.
        Evidence evidence;
        std::vector<Result> results;
    };
    // A private window stays private with `shared` set, but other windows then become unknown,
    // even without profiles. A lone profile needs no evidence. With two, title and session must
    // not contradict each other. A title without a profile can borrow one from a desktop title of
    // the same page: "P" takes Work and passes over "Other". Three desktop titles cannot be paired
    // with two windows, so there the sessions decide and give Default, not Work.
    const std::vector<Case> cases{
        {"private even when shared", two, true, {window("x", {}, true)}, {}, {Result::privateWindow()}},
        {"no profiles", chromeWith({}), false, {window("x")}, {}, {Result::noProfiles()}},
        {"no profiles, shared", chromeWith({}), true, {window("x")}, {}, {Result::unknown()}},
        {"shared", two, true, {window("x")}, {}, {Result::unknown()}},
        {"one profile", chromeWith({profile("Default", "Me")}), false, {window("x")}, {}, {Result::profile("Default")}},
        {"title names a profile", two, false, {window("P - Google Chrome - Work")}, {}, {Result::profile("Profile 1")}},
        {"title and session disagree",
         two,
         false,
         {window("P - Google Chrome - Work", {"https://d/"})},
         {{}, pointsToDefault},
         {Result::unknown()}},
        {"title and session agree",
         two,
         false,
         {window("P - Google Chrome - Me", {"https://d/"})},
         {{}, pointsToDefault},
         {Result::profile("Default")}},
        {"desktop title of the same page",
         two,
         false,
         {window("P - Google Chrome")},
         {{"Other - Google Chrome - Me", "P - Google Chrome - Work"}, {}},
         {Result::profile("Profile 1")}},
        {"more desktop titles than windows: sessions decide",
         two,
         false,
         {window("P - Google Chrome", {"https://d/"}), window("P - Google Chrome", {"https://d/"})},
         {{"P - Google Chrome - Work", "P - Google Chrome - Work", "P - Google Chrome - Work"}, pointsToDefault},
         {Result::profile("Default"), Result::profile("Default")}},
        {"unresolved desktop title",
         two,
         false,
         {window("P - Google Chrome")},
         {{"P - Google Chrome - Nobody"}, {}},
         {Result::unknown()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attribute(c.windows, c.browser, c.shared, c.evidence), c.results);
    }
}

TEST(WindowAttribution, EdgeTitlesCarryTheProfileBeforeTheName) {
    auto edgeBrowser = qgtest::browser("com.microsoft.edgemac", "Edge", BrowserFamily::chromium, "/e",
                                       {profile("Default", "Me"), profile("Profile 1", "Work")});
    // The helper gives this window Chrome's bundle ID, yet the title is split the Edge way: the
    // browser passed in sets the names and their order, not the window.
    EXPECT_EQ(attribute({window("P - Work - Microsoft Edge")}, edgeBrowser, false, {}),
              std::vector<Result>{Result::profile("Profile 1")});
}

TEST(WindowAttribution, DevToolsContexts) {
    auto two = chromeWith({profile("Default", "Me"), profile("Profile 1", "Work")});
    auto one = chromeWith({profile("Default", "Me")});
    using Listed = std::vector<std::pair<Window, std::optional<std::string>>>;
    const SessionURLs sessions{{"Default", {"https://d/"}}, {"Profile 1", {"https://w/"}}};
    struct Case {
        const char* name;
        CatalogBrowser browser;
        Listed windows;
        std::vector<Result> results;
    };
    // In the row with two resolved contexts, c1 gathers d, x and d, so two of its three tabs speak
    // for Default and both its windows get that answer. When c1 and c2 both point to Default,
    // neither gets it, since nothing tells which claim is right.
    const std::vector<Case> cases{
        {"no profiles", chromeWith({}), {{window("", {"https://d/"}), "c1"}}, {Result::unknown()}},
        {"single profile, single context",
         one,
         {{window(""), "c1"}, {window(""), "c1"}},
         {Result::profile("Default"), Result::profile("Default")}},
        {"single profile, window without context",
         one,
         {{window("", {"https://d/"}), std::nullopt}},
         {Result::profile("Default")}},
        // Tabs of one context vote together: one window alone would have too few votes.
        {"contexts by their tabs",
         two,
         {{window("", {"https://d/", "https://x/"}), "c1"},
          {window("", {"https://d/"}), "c1"},
          {window("", {"https://w/"}), "c2"}},
         {Result::profile("Default"), Result::profile("Default"), Result::profile("Profile 1")}},
        {"two contexts claim one profile",
         two,
         {{window("", {"https://d/"}), "c1"}, {window("", {"https://d/"}), "c2"}},
         {Result::unknown(), Result::unknown()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attributeByContext(c.windows, c.browser, sessions), c.results);
    }

    // With the browser's default context known, a window of another context is off the
    // record where the browser has one profile; with several it may be another profile's.
    const Listed mixed{{window("", {"https://d/"}), "default"}, {window("", {"https://x/"}), "other"}};
    EXPECT_EQ(attributeByContext(mixed, one, sessions, "default"),
              (std::vector<Result>{Result::profile("Default"), Result::privateWindow()}));
    EXPECT_EQ(attributeByContext(mixed, chromeWith({}), sessions, "default"),
              (std::vector<Result>{Result::unknown(), Result::privateWindow()}));
    EXPECT_EQ(attributeByContext(mixed, two, sessions, "default"),
              (std::vector<Result>{Result::profile("Default"), Result::unknown()}));
}

#include "OpenTabs/OpenWindows.hpp"

#include "support/CatalogTestSupport.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace qg::OpenWindows;
using qgtest::browser;
using qgtest::profile;
using Attribution = WindowAttribution::Result;

namespace {

const std::string RS = "\x1E", FS = "\x1F";

std::string record(std::initializer_list<std::string> fields) {
    std::string text;
    for (const auto& field : fields) text += (text.empty() ? "" : FS) + field;
    return text;
}

Window window(std::int64_t id, std::string title, std::vector<Tab> tabs, std::optional<std::int64_t> count,
              std::int64_t active, bool isPrivate = false) {
    return Window("com.google.Chrome", id, std::move(title), isPrivate, std::move(tabs), count, active);
}

}  // namespace

TEST(OpenWindowsListing, Parse) {
    std::vector<Tab> fifty;
    std::string fiftyOne = record({"W", "1", "normal", "1", "60", "Many"});
    for (int i = 1; i <= 51; ++i) {
        fiftyOne += RS + record({"T", "https://x/" + std::to_string(i), "t"});
        if (i <= 50) fifty.push_back({"t", "https://x/" + std::to_string(i)});
    }
    struct Case {
        const char* name;
        std::string output;
        std::vector<Window> windows;
    };
    const std::vector<Case> cases{
        {"empty", "", {}},
        {"window with tabs",
         record({"W", "12", "normal", "2", "3", "Docs"}) + RS + record({"T", "https://a/", "A"}) + RS +
             record({"T", " https://b/ ", "missing value"}) + "\r\n",
         {window(12, "Docs", {{"A", "https://a/"}, {"", "https://b/"}}, 3, 2)}},
        {"separator inside a name and a title",
         record({"W", " 7\t", "normal", "x", "-4", "a", "b "}) + RS + record({"T", "u", "c", "d"}),
         {window(7, "a" + FS + "b", {{"c" + FS + "d", "u"}}, 1, 0)}},
        {"incognito in mixed case",
         record({"W", "3", " Incognito ", "1", "0", "missing value"}),
         {window(3, "", {}, 0, 1, true)}},
        {"dropped records",
         record({"T", "https://early/", "before any window"}) + RS + record({"W", "x", "normal", "1", "1", "bad id"}) +
             RS + record({"W", "5", "normal", "1"}) + RS + record({"W", "9", "normal", "1", "2", "ok"}) + RS +
             record({"T", "short"}) + RS + RS + record({"Q", "1", "2", "3"}),
         {window(9, "ok", {}, 2, 1)}},
        {"fifty tabs stored, the count kept", fiftyOne, {window(1, "Many", fifty, 60, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.output, "com.google.Chrome"), c.windows);
    }
}

TEST(OpenWindowsListing, Outcome) {
    const std::string listing = record({"W", "1", "normal", "1", "0", "T"});
    struct Case {
        ScriptRunner::Result run;
        ListOutcome outcome;
    };
    const std::vector<Case> cases{
        {{0, "", "", false}, {ListOutcome::Windows{}}},
        {{0, listing, "", false}, {ListOutcome::Windows{{window(1, "T", {}, 0, 1)}}}},
        {{0, listing, "", true}, {ListOutcome::TimedOut{}}},
        {{1, "", "execution error: Not authorized (-1743)", true}, {ListOutcome::TimedOut{}}},
        {{0, listing, "error -1743", false}, {ListOutcome::NotAuthorized{}}},
        {{1, "", "AppleEvent timed out. (-1712)", false}, {ListOutcome::TimedOut{}}},
        {{1, "", "", false}, {ListOutcome::Failed{"the listing exited with status 1"}}},
        {{2, "", "  boom\n", false}, {ListOutcome::Failed{"boom"}}},
        {{-1, "", "Could not start /usr/bin/lister: No such file or directory", false},
         {ListOutcome::Failed{"Could not start /usr/bin/lister: No such file or directory"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.error);
        EXPECT_EQ(outcome(c.run, "com.google.Chrome"), c.outcome);
    }
}

TEST(OpenWindowsListing, Summary) {
    const std::string forty = "abcdefghij klmnopqrstuvwxyz 0123456789ab";
    auto w =
        window(1, "", {{forty, "https://a/"}, {"", "https://www.Example.org/x"}, {"", ""}, {"", "about:blank"}}, 2, 1);
    EXPECT_EQ(summary(w, 3, 32), (Summary{{"abcdefghij klmnopqrstuvwxyz 012\u2026", "example.org", "about:blank"}, 0}));
    // A cut that ends in a blank loses it before the ellipsis.
    EXPECT_EQ(summary(w, 1, 12), (Summary{{"abcdefghij\u2026"}, 1}));
    auto many = window(1, "", {{"é̈üa", "https://a/"}}, 10, 1);
    EXPECT_EQ(summary(many, 3, 2), (Summary{{"é̈\u2026"}, 9}));
}

TEST(OpenWindowsListing, GroupsFollowTheCatalog) {
    BrowserCatalog catalog({browser("com.google.Chrome", "Chrome", BrowserFamily::chromium, "/c",
                                    {profile("Default", "Me"), profile("Profile 1", "Work")}),
                            browser("com.apple.Safari", "Safari", BrowserFamily::safari, "/s")});
    auto entry = [](std::string browserID, std::int64_t id, Attribution attribution) {
        return Entry{window(id, "", {}, 0, 0), std::move(browserID), std::move(attribution)};
    };
    std::vector<Entry> entries{
        entry("org.other", 1, Attribution::unknown()),
        entry("com.google.Chrome", 2, Attribution::privateWindow()),
        entry("com.google.Chrome", 3, Attribution::unknown()),
        entry("com.google.Chrome", 4, Attribution::profile("Profile 1")),
        entry("com.google.Chrome", 5, Attribution::profile("Gone")),
        entry("com.google.Chrome", 6, Attribution::profile("Default")),
        entry("com.apple.Safari", 7, Attribution::noProfiles()),
        entry("com.google.Chrome", 8, Attribution::profile("Profile 1")),
    };
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> got;
    for (const auto& group : groups(entries, catalog)) {
        got.emplace_back(group.id(), std::vector<std::int64_t>{});
        for (const auto& e : group.entries) got.back().second.push_back(e.window.windowID);
    }
    EXPECT_EQ(got, (decltype(got){{"com.google.Chrome|profile:Default", {6}},
                                  {"com.google.Chrome|profile:Profile 1", {4, 8}},
                                  {"com.google.Chrome|profile:Gone", {5}},
                                  {"com.google.Chrome|unknown", {3}},
                                  {"com.google.Chrome|privateWindow", {2}},
                                  {"com.apple.Safari|noProfiles", {7}},
                                  {"org.other|unknown", {1}}}));
}

TEST(OpenWindowsListing, CatalogBrowserOfARunningApplication) {
    auto own = browser("com.google.Chrome", "Chrome", BrowserFamily::chromium, "/Apps/Chrome.app");
    auto work = browser("chrome-work", "Chrome Work", BrowserFamily::chromium, "/Apps/Chrome.app");
    auto other = browser("chrome-other", "Chrome Other", BrowserFamily::chromium, "/Apps/Chrome.app");
    auto apps = [](const std::string& path) -> std::optional<std::string> {
        if (path == "/Apps/Chrome.app") return "com.google.Chrome";
        return std::nullopt;
    };
    auto match = [&](std::vector<CatalogBrowser> browsers) {
        return catalogBrowser("com.google.Chrome", BrowserCatalog(std::move(browsers)), apps);
    };
    EXPECT_EQ(match({work, other}), std::nullopt);
    EXPECT_EQ(match({work, own}), (CatalogMatch{own, true}));
    EXPECT_EQ(match({own}), (CatalogMatch{own, false}));
    EXPECT_EQ(match({work}), (CatalogMatch{work, false}));
    auto separate = work;
    separate.definition.explicitUserDataDir = true;
    EXPECT_EQ(match({separate}), (CatalogMatch{separate, true}));
    EXPECT_EQ(match({}), std::nullopt);
}

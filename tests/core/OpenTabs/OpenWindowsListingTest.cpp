/*
 * Checks the steps between a list of open windows and what is shown for it: shortening tab titles
 * into a summary, sorting entries into ordered groups, and finding the catalog browser for a
 * running application. The summary works on one window, while the other two depend on the catalog,
 * whose order decides the order of the groups.
 */
#include "OpenTabs/OpenWindows.hpp"

#include "support/CatalogTestSupport.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace qg::OpenWindows;
using qgtest::browser;
using qgtest::profile;
using Attribution = WindowAttribution::Result;

namespace {

Window window(std::int64_t id, std::string title, std::vector<Tab> tabs, std::optional<std::int64_t> count,
              std::int64_t active, bool isPrivate = false) {
    return Window("com.google.Chrome", id, std::move(title), isPrivate, std::move(tabs), count, active);
}

}  // namespace

TEST(OpenWindowsListing, Summary) {
    const std::string forty = "abcdefghij klmnopqrstuvwxyz 0123456789ab";
    auto w =
        window(1, "", {{forty, "https://a/"}, {"", "https://www.Example.org/x"}, {"", ""}, {"", "about:blank"}}, 2, 1);
    // The limit of 32 includes the ellipsis, so 31 characters of the 40 remain. The untitled
    // second tab falls back to its host, the third has neither title nor address and is skipped,
    // and the last shows its address. The count of 2 is below the three titles shown, yet the
    // remainder stops at 0.
    EXPECT_EQ(summary(w, 3, 32), (Summary{{"abcdefghij klmnopqrstuvwxyz 012\u2026", "example.org", "about:blank"}, 0}));
    // A cut that ends in a blank loses it before the ellipsis.
    EXPECT_EQ(summary(w, 1, 12), (Summary{{"abcdefghij\u2026"}, 1}));
    // Length is counted in visible characters: the first letter with its combining mark is one, so
    // a limit of 2 keeps it whole beside the ellipsis. The remainder comes from the count, 10 - 1
    // = 9, not from the single tab listed.
    auto many = window(1, "", {{"é̈üa", "https://a/"}}, 10, 1);
    EXPECT_EQ(summary(many, 3, 2), (Summary{{"é̈\u2026"}, 9}));
}

TEST(OpenWindowsListing, GroupsFollowTheCatalog) {
    BrowserCatalog catalog({browser("com.google.Chrome", "Chrome", BrowserFamily::chromium, "/c",
                                    {profile("Default", "Me"), profile("Profile 1", "Work")}),
                            browser("com.apple.Safari", "Safari", BrowserFamily::safari, "/s")});
    auto entry = [](std::string browserID, std::int64_t id, Attribution attribution) {
        // Each window carries the Chrome identifier from the helper, so the "org.other" and Safari
        // groups below prove that grouping reads the entry's browser identifier.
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
    // A vector of pairs keeps the sequence, so the comparison covers the order of groups and of
    // windows inside them.
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> got;
    for (const auto& group : groups(entries, catalog)) {
        got.emplace_back(group.id(), std::vector<std::int64_t>{});
        for (const auto& e : group.entries) got.back().second.push_back(e.window.windowID);
    }
    // Catalog browsers come first in catalog order, others last. Within Chrome the order is
    // catalog profiles, a profile the catalog lacks, unknown, then private. Windows 4 and 8 keep
    // their input order.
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
    // Both entries resolve to the running application but neither has its identifier, so the
    // choice is ambiguous and nothing matches.
    EXPECT_EQ(match({work, other}), std::nullopt);
    // An exact identifier wins even when listed second. The flag is true here because another
    // entry shares the application; with one entry it is false, unless that entry sets an explicit
    // data directory, as below.
    EXPECT_EQ(match({work, own}), (CatalogMatch{own, true}));
    EXPECT_EQ(match({own}), (CatalogMatch{own, false}));
    EXPECT_EQ(match({work}), (CatalogMatch{work, false}));
    auto separate = work;
    separate.definition.explicitUserDataDir = true;
    EXPECT_EQ(match({separate}), (CatalogMatch{separate, true}));
    EXPECT_EQ(match({}), std::nullopt);
}

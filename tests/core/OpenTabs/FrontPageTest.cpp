/*
 * Picks the front tab in two ways and checks both by target id. The first test hands over the text
 * of a DevTools target list and expects its first ordinary page. The second hands over parsed
 * pages, a map from page id to window and the title of the window in front, and expects either a
 * tab or the reason there is none. Both run tables of named cases, and no browser is contacted.
 */
#include "OpenTabs/FrontPage.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

struct Case {
    const char* name;
    // Borrowed from strings built in the test, which must outlive the table.
    const char* list;
    std::optional<std::string> front;  // the target id
};

// A "/json/list" entry as Chromium writes it.
std::string entry(const std::string& id, const std::string& type, const std::string& url) {
    // The arguments are pasted in unescaped, so a quote or backslash in one would break the JSON.
    // The title derives from the id: "C" gives "t C".
    return R"({"description":"","devtoolsFrontendUrl":"/devtools/inspector.html","id":")" + id + R"(","title":"t )" +
           id + R"(","type":")" + type + R"(","url":")" + url +
           R"(","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/)" + id + R"("})";
}

}  // namespace

TEST(FrontPage, IsTheFirstPageOfTheListWhateverItsAddress) {
    // The ids are out of alphabetical order, so sorting them would wrongly give "A".
    const std::string shownLast = "[" + entry("C", "page", "https://c.example/") + "," +
                                  entry("A", "page", "https://a.example/") + "," +
                                  entry("B", "page", "https://b.example/") + "]";
    const std::string afterOthers = "[" + entry("W", "service_worker", "https://w.example/sw.js") + "," +
                                    entry("D", "page", "devtools://devtools/bundled/inspector.html") + "," +
                                    entry("E", "background_page", "chrome-extension://x/bg.html") + "," +
                                    entry("B", "page", "https://b.example/") + "]";
    // A front tab without a web address is still the front tab: no other one stands in.
    const std::string internalInFront =
        "[" + entry("N", "page", "chrome://newtab/") + "," + entry("A", "page", "https://a.example/") + "]";
    const Case cases[] = {
        {"shown last first", shownLast.c_str(), "C"},
        {"workers, DevTools and backgrounds passed over", afterOthers.c_str(), "B"},
        {"an internal page in front", internalInFront.c_str(), "N"},
        {"no pages", "[]", std::nullopt},
        {"not a list", R"({"id":"A","type":"page","url":"https://a.example/"})", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
        {"entries without an id", R"([{"type":"page","url":"https://a.example/"}])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto front = CDP::frontPage(c.list);
        // Stops the test on a mismatch, so that c.front holds a value whenever it is dereferenced
        // below.
        ASSERT_EQ(front.has_value(), c.front.has_value());
        if (front) {
            EXPECT_EQ(front->targetId, *c.front);
        }
    }
    const auto front = CDP::frontPage(shownLast);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->url, "https://c.example/");
    EXPECT_EQ(front->title, "t C");
}

TEST(FrontPage, TheActiveTabOfTheWindowInFrontByItsTitle) {
    // All pages share one address, so only title, window and list order can tell them apart.
    auto page = [](std::string id, std::string title) {
        return CDP::Target{.targetId = std::move(id), .type = "page", .title = std::move(title), .url = "https://x/"};
    };
    // Window 1 shows "Page 2" (and holds "Page 1", "Page 3"); window 2, shown later, "Page 9".
    const std::vector<CDP::Target> twoWindows{page("p9", "Page 9"), page("p2", "Page 2"), page("p3", "Page 3"),
                                              page("p1", "Page 1")};
    // "p9" leads the list, yet a title naming "Page 2" must win over that order. "p3" stands
    // behind "p2" in window 1 and is still found by its title.
    const std::map<std::string, std::int64_t> windows{{"p9", 2}, {"p2", 1}, {"p3", 1}, {"p1", 1}};
    // "Page" and "Page - two" both begin "Page - two - Chromium": the longer title decides.
    const std::vector<CDP::Target> nested{page("a", "Page"), page("b", "Page - two")};
    // The two pages lie in different windows, so the longer title has to win before the matches
    // count as ambiguous.
    const std::map<std::string, std::int64_t> nestedWindows{{"a", 1}, {"b", 2}};
    const std::vector<CDP::Target> sameTitles{page("a", "Inbox"), page("b", "Inbox")};
    const std::map<std::string, std::int64_t> apart{{"a", 1}, {"b", 2}};
    // With both "Inbox" pages in one window the first listed, "a", is taken; in two windows the
    // same title settles nothing.
    const std::map<std::string, std::int64_t> together{{"a", 1}, {"b", 1}};
    using Miss = CDP::FrontTab::Miss;
    struct WindowCase {
        const char* name;
        const std::vector<CDP::Target>& pages;
        const std::map<std::string, std::int64_t>& windowOf;
        std::optional<std::string> title;
        std::optional<std::string> tab;
        // Rows that expect a tab leave this at none; the others name the reason.
        Miss miss = Miss::none;
    };
    // An empty map stands for windows unknown: a single title match still gives a tab, but two
    // equal titles count as several windows.
    const std::map<std::string, std::int64_t> none;
    const std::vector<CDP::Target> noPages;
    // "Page 22 - Chromium" begins with "Page 2" but goes on with another digit, so it must not
    // match. Without a match, the front page stands in only when the pages are known to share one
    // window.
    const WindowCase cases[] = {
        {"the earlier window in front", twoWindows, windows, "Page 2 - Chromium", "p2"},
        {"the later window in front", twoWindows, windows, "Page 9 - Chromium", "p9"},
        {"an incognito window's title", twoWindows, windows, "Page 3 - Chromium (Incognito)", "p3"},
        {"a title alone", twoWindows, windows, "  Page 1 ", "p1"},
        {"a title that only begins alike", twoWindows, windows, "Page 22 - Chromium", std::nullopt,
         Miss::noWindowMatches},
        {"another program's window", twoWindows, windows, "Terminal", std::nullopt, Miss::noWindowMatches},
        {"no title told, two windows", twoWindows, windows, std::nullopt, std::nullopt, Miss::noWindowMatches},
        {"the longer title", nested, nestedWindows, "Page - two - Chromium", "b"},
        {"one title in two windows", sameTitles, apart, "Inbox - Chromium", std::nullopt, Miss::severalWindowsMatch},
        {"one title twice in one window: the one shown last", sameTitles, together, "Inbox - Chromium", "a"},
        {"one window, no title fits: its front page", sameTitles, together, "Loading…", "a"},
        {"one window, no title told", sameTitles, together, std::nullopt, "a"},
        {"windows unknown, one title fits", twoWindows, none, "Page 3 - Chromium", "p3"},
        {"windows unknown, one title twice", sameTitles, none, "Inbox - Chromium", std::nullopt,
         Miss::severalWindowsMatch},
        {"windows unknown, no title fits", twoWindows, none, "Terminal", std::nullopt, Miss::noWindowMatches},
        {"no pages", noPages, none, "Page 2 - Chromium", std::nullopt, Miss::noPages},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CDP::FrontTab front = CDP::frontTabOfWindow(c.pages, c.windowOf, c.title);
        EXPECT_EQ(front.miss, c.miss);
        ASSERT_EQ(front.tab.has_value(), c.tab.has_value());
        if (front.tab) {
            EXPECT_EQ(front.tab->targetId, *c.tab);
            auto window = c.windowOf.find(*c.tab);
            // A tab missing from the map must come back without a window id, as "p3" does when
            // windows are unknown; "p2" in twoWindows must give 1.
            EXPECT_EQ(front.windowID, window != c.windowOf.end() ? std::optional(window->second) : std::nullopt);
        }
    }
}

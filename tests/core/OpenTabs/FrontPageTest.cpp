#include "OpenTabs/FrontPage.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

struct Case {
    const char* name;
    const char* list;
    std::optional<std::string> front;  // the target id
};

// A "/json/list" entry as Chromium writes it.
std::string entry(const std::string& id, const std::string& type, const std::string& url) {
    return R"({"description":"","devtoolsFrontendUrl":"/devtools/inspector.html","id":")" + id + R"(","title":"t )" +
           id + R"(","type":")" + type + R"(","url":")" + url +
           R"(","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/)" + id + R"("})";
}

}  // namespace

TEST(FrontPage, IsTheFirstPageOfTheListWhateverItsAddress) {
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

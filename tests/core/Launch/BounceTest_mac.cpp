/*
 * Checks the script side of Bounce as plain data: which bundle identifiers get a read script, how
 * that script's output becomes a Tab, and how a Tab becomes the arguments of a close script. No
 * script is run here, so no browser is needed. The window id travels through the Tab as text and
 * is judged when the close script is built, not when the output is parsed.
 */
#include "Launch/Bounce_mac.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(Bounce, ReadScriptsOnlyForScriptableTabs) {
    for (const char* id : {"com.apple.Safari", "com.google.Chrome", "org.chromium.Chromium", "com.brave.Browser",
                           "com.microsoft.edgemac", "com.vivaldi.Vivaldi"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Bounce::isSupported(id));
        ASSERT_TRUE(Bounce::readScript(id));
    }
    // Identifiers match exactly: "com.google.chrome" differs from a supported one in the case of a
    // single letter and is still refused.
    for (const char* id : {"org.mozilla.firefox", "com.operasoftware.Opera", "", "com.google.chrome"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Bounce::isSupported(id));
        EXPECT_FALSE(Bounce::readScript(id));
    }
    // Safari names its tab differently from the Chromium family.
    EXPECT_THAT(*Bounce::readScript("com.apple.Safari"), Contains(HasSubstr("current tab of w")));
    EXPECT_THAT(*Bounce::readScript("com.google.Chrome"), Contains(HasSubstr("active tab of w")));
}

TEST(Bounce, ParsesTheReadScriptsOutput) {
    struct Case {
        const char* output;
        std::optional<std::pair<std::string, std::string>> expected;  // window id, URL
    };
    const Case cases[] = {
        {"1234\nhttps://example.com/a?b=c#d\n", {{"1234", "https://example.com/a?b=c#d"}}},
        {"\n  77 \n\t https://example.com/  \n\n", {{"77", "https://example.com/"}}},
        {"5\nHTTP://Example.com", {{"5", "HTTP://Example.com"}}},
        {"abc\nhttp://e.com", {{"abc", "http://e.com"}}},
        {"https://example.com/only-one-line", std::nullopt},
        {"12\nabout:blank", std::nullopt},
        {"12\nchrome://newtab/", std::nullopt},
        {"12\nfile:///etc/passwd", std::nullopt},
        {"12\nnot a url", std::nullopt},
        {"12\n\nhttps://e.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        auto tab = Bounce::parse(c.output, "com.google.Chrome");
        if (!c.expected) {
            EXPECT_FALSE(tab);
            continue;
        }
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->browser, "com.google.Chrome");
        EXPECT_EQ(tab->windowID, c.expected->first);
        EXPECT_EQ(tab->url.absoluteString(), c.expected->second);
    }
}

TEST(Bounce, CloseScriptPassesTheURLAsAnArgument) {
    Bounce::Tab tab("com.google.Chrome", "1234", *URL::parse("https://example.com/a?q=\"x\"#frag"));
    auto args = Bounce::closeScript(tab);
    // The link is the one argument after the script, never spliced into its text.
    ASSERT_EQ(args.size() % 2, 1u);
    // Each script line takes two slots, "-e" and its text. The bound i + 1 < size leaves out the
    // unpaired last slot, which holds the URL.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        EXPECT_EQ(args[i], "-e");
        EXPECT_THAT(args[i + 1], Not(HasSubstr("example.com")));
    }
    EXPECT_EQ(args.back(), "https://example.com/a?q=\"x\"#frag");

    // A window id reaches the script only as a signed 64-bit whole number. The largest,
    // 9223372036854775807, is kept, one more becomes 0, and so does text such as "1 end tell",
    // which would otherwise add words to the script.
    const std::pair<const char*, const char*> windows[] = {
        {"+42", "set w to window id 42"},
        {"-7", "set w to window id -7"},
        {"9223372036854775807", "set w to window id 9223372036854775807"},
        {"-9223372036854775808", "set w to window id -9223372036854775808"},
        {"9223372036854775808", "set w to window id 0"},
        {"12a", "set w to window id 0"},
        {"", "set w to window id 0"},
        {"1 end tell", "set w to window id 0"},
    };
    for (const auto& [id, line] : windows) {
        SCOPED_TRACE(id);
        Bounce::Tab other("com.apple.Safari", id, tab.url);
        // Slot 5 is the text of the third script line, since slots 0, 2 and 4 hold "-e".
        EXPECT_EQ(Bounce::closeScript(other)[5], line);
    }
}

TEST(Bounce, ABundleIdentifierCannotEndTheScriptString) {
    Bounce::Tab tab("x\" to quit\nend tell\\", "1", *URL::parse("https://e.com"));
    // The quote becomes \", the line break becomes the two characters \n and the backslash is
    // doubled, so the last quote is the one that closes the string.
    EXPECT_EQ(Bounce::closeScript(tab)[3], "tell application id \"x\\\" to quit\\nend tell\\\\\"");
}

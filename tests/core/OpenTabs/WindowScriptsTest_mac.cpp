#include "OpenTabs/WindowScripts_mac.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

using namespace qg;
using namespace qg::OpenWindows;
using Lines = std::vector<std::string>;

TEST(OpenWindows, OpenScriptLines) {
    EXPECT_EQ(openScript("org.mozilla.firefox", false), std::nullopt);
    EXPECT_EQ(
        openScript("com.google.Chrome", false),
        (Lines{"on run argv", "if not (application id \"com.google.Chrome\" is running) then error \"not running\"",
               "with timeout of 10 seconds", "tell application id \"com.google.Chrome\"",
               "set w to window id ((item 1 of argv) as integer)",
               "set t to make new tab at end of tabs of w with properties {URL:(item 2 of argv)}",
               "set active tab index of w to (count of tabs of w)", "set index of w to 1", "activate", "end tell",
               "end timeout", "end run"}));
    auto safari = openScript("com.apple.Safari", true);
    ASSERT_TRUE(safari);
    EXPECT_EQ(safari->size(), 11u);
    EXPECT_EQ((*safari)[6], "set current tab of w to t");
    EXPECT_EQ(std::count(safari->begin(), safari->end(), "activate"), 0);
}

TEST(OpenWindowsScripts, ScriptLinesAndArguments) {
    auto chrome = listScript("com.google.Chrome");
    auto safari = listScript("com.apple.Safari");
    ASSERT_TRUE(chrome && safari);
    // The listing itself plus the six lines of the handler that strips the separators.
    EXPECT_EQ(chrome->size(), 35u + 6u);
    EXPECT_EQ(safari->size(), 32u + 6u);
    EXPECT_EQ(chrome->front(), "if not (application id \"com.google.Chrome\" is running) then return \"\"");
    EXPECT_EQ((*chrome)[13], "try");
    EXPECT_EQ((*safari)[13], "set ai to (index of current tab of w) as text");
    EXPECT_EQ((*chrome)[34], "return out as text");
    // Every page text goes through the handler before it is joined into a record.
    for (const auto* lines : {&*chrome, &*safari}) {
        auto has = [&](const std::string& part) {
            return std::any_of(lines->begin(), lines->end(), [&](const auto& l) { return l.find(part) != l.npos; });
        };
        EXPECT_TRUE(has("set wn to my clean((name of w) as text)"));
        EXPECT_TRUE(has("my clean((item i of us) as text) & fs & my clean((item i of ts) as text)"));
        EXPECT_TRUE(has("{ASCII character 30, ASCII character 31}"));
    }
    auto arguments = listArguments("com.google.Chrome");
    ASSERT_TRUE(arguments);
    ASSERT_EQ(arguments->size(), 2 * chrome->size());
    EXPECT_EQ((*arguments)[0], "-e");
    EXPECT_EQ((*arguments)[1], chrome->front());
    EXPECT_EQ(listScript("org.mozilla.firefox"), std::nullopt);
    EXPECT_EQ(listArguments("org.mozilla.firefox"), std::nullopt);
}

TEST(OpenWindowsScripts, ScriptableBrowsersOnlyWithOsascript) {
    const bool osascript = access(osascriptPath, X_OK) == 0;
    const std::vector<std::string> scriptable =
        osascript ? std::vector<std::string>{"com.google.Chrome", "com.apple.Safari"} : std::vector<std::string>{};
    EXPECT_EQ(scriptableBundleIDs({"com.google.Chrome", "org.mozilla.firefox", "com.apple.Safari"}), scriptable);
}

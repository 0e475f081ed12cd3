#include "OpenTabs/WindowScripts_mac.hpp"

#include <gtest/gtest.h>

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

/*
 * Checks the AppleScript that lists and opens windows in scriptable browsers, and the reading of
 * what it prints. The scripts are compared as text and not run, so no browser is needed. A listing
 * is flat text, a window record followed by records for its tabs, which `parse` turns into
 * windows; `outcome` also weighs how the run ended.
 */
#include "OpenTabs/WindowScripts_mac.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

using namespace qg;
using namespace qg::OpenWindows;
using Lines = std::vector<std::string>;

namespace {

// RS stands between records and FS between fields; they are characters 30 and 31, which the
// listing script builds with `ASCII character`.
const std::string RS = "\x1E", FS = "\x1F";

// The first field must not be empty, or the separator after it would be left out; the callers
// start with a record kind such as W.
std::string record(std::initializer_list<std::string> fields) {
    std::string text;
    for (const auto& field : fields) text += (text.empty() ? "" : FS) + field;
    return text;
}

// `count` is the number of tabs reported, which can be larger than `tabs`.
Window window(std::int64_t id, std::string title, std::vector<Tab> tabs, std::optional<std::int64_t> count,
              std::int64_t active, bool isPrivate = false) {
    return Window("com.google.Chrome", id, std::move(title), isPrivate, std::move(tabs), count, active);
}

}  // namespace

TEST(OpenWindows, ScriptedKindFollowsTheTabProperty) {
    EXPECT_EQ(scriptedKind("com.brave.Browser"), Kind::chromium);
    EXPECT_EQ(scriptedKind("com.kagi.kagimacOS"), Kind::safari);
    EXPECT_EQ(scriptedKind("org.mozilla.firefox"), std::nullopt);
    EXPECT_FALSE(scriptedKind("com.operasoftware.Opera"));
}

TEST(OpenWindows, OpenScriptLines) {
    EXPECT_EQ(openScript("org.mozilla.firefox", false), std::nullopt);
    // The window ID and the address arrive through `argv`, so quotes in an address do not become
    // part of the script. The running check has to come before `tell`, which could otherwise start
    // the browser. The new tab goes last, so the tab count is also its index.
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
    // Index 34 is the last of the 35 listing lines; the handler follows it.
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
    // Each line is passed with its own `-e`, so 41 lines make 82 arguments.
    ASSERT_EQ(arguments->size(), 2 * chrome->size());
    EXPECT_EQ((*arguments)[0], "-e");
    EXPECT_EQ((*arguments)[1], chrome->front());
    EXPECT_EQ(listScript("org.mozilla.firefox"), std::nullopt);
    EXPECT_EQ(listArguments("org.mozilla.firefox"), std::nullopt);
}

TEST(OpenWindowsScripts, ScriptableBrowsersOnlyWithOsascript) {
    // Worked out at run time, so the test also holds where osascript is absent and the list must
    // be empty.
    const bool osascript = access(osascriptPath, X_OK) == 0;
    const std::vector<std::string> scriptable =
        osascript ? std::vector<std::string>{"com.google.Chrome", "com.apple.Safari"} : std::vector<std::string>{};
    EXPECT_EQ(scriptableBundleIDs({"com.google.Chrome", "org.mozilla.firefox", "com.apple.Safari"}), scriptable);
}

TEST(OpenWindowsListing, Parse) {
    // The input has 51 tabs and reports 60: the first fifty are kept, and the count must not be
    // cut to match them.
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
    // A window record holds its kind, ID, mode, active tab, count and name; a tab record holds its
    // kind, address and title. Surplus fields belong to the last one, so "a" and "b " become one
    // name with the separator inside. An active tab of "x" becomes 0, and a count of -4 becomes 1,
    // the number of tabs read. The final line break must go before "missing value" is recognised
    // as no title.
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
    // Among the dropped records only window 9 survives: a window needs a numeric ID and six
    // fields, a tab needs three fields and a window before it.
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
    // The time-out flag wins over a complete listing and over -1743. The error text is searched
    // for -1743 and -1712 even when the status is 0 or the flag is unset. Other failures carry the
    // trimmed error text, or the status where there is no text.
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

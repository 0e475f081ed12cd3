/*
 * Checks how WindowTitle turns the title of a window, with an optional application identifier,
 * into a short label and a regular expression that recognises the same place again after the
 * changeable parts of the title have changed. A table runs each title through derive and tries the
 * resulting pattern on titles that must and must not match. Further tests pin the exact pattern
 * texts and the form of display.
 */
#include "Rules/WindowTitle.hpp"
#include "Support/Regex.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

// Searches for the pattern anywhere in the title, as the anchors are part of the derived pattern
// and are under test themselves. Letter case is ignored, which is why "A+B (COPY)" matches a
// pattern made from "a+b (copy)".
bool titleMatches(const std::string& pattern, const std::string& title) {
    return Regex::search(pattern, title, {.caseInsensitive = true});
}

struct TitleCase {
    std::string title;
    std::optional<std::string> desktopID;
    std::optional<std::string> label;  // nothing: no result
    // Both lists may be left empty; the label, the validity of the pattern and the match with the
    // title itself are still checked.
    std::vector<std::string> alsoMatches;
    std::vector<std::string> neverMatches;
};

}  // namespace

TEST(WindowTitle, DerivesStableLabelsAndPatterns) {
    const std::optional<std::string> none;
    // Titles that fit no known form fall back to the whole trimmed title as label, as do mail or
    // terminal titles without the matching identifier. In "Acme - 12 new items - Slack" the
    // counter is skipped, so the label is Acme and not the piece next to "Slack".
    const std::vector<TitleCase> cases = {
        {" \n\t ", none, std::nullopt},
        {"  Notes — Draft  \n", none, "Notes — Draft", {"Notes — Draft"}, {"Notes — Draft 2", "My Notes — Draft"}},
        // Discord: channel and server, direct messages, counters.
        {"(3) general | Gamers - Discord",
         none,
         "Gamers",
         {"#random | Gamers - Discord", "(12) Gamers - Discord"},
         {"general | NotGamers - Discord"}},
        {"(2) friend - Discord", none, "friend", {"friend - Discord"}},
        // An empty name after the counter leaves the whole title.
        {"(3)  - Discord", none, "(3)  - Discord"},
        // Slack: channel, workspace, counters.
        {"general - Acme - Slack",
         none,
         "Acme",
         {"Acme - Slack", "random - Acme - 12 new items - Slack", "Acme - 1 new item - Slack"},
         {"general - Acme Corp - Slack"}},
        {"Acme - 12 new items - Slack", none, "Acme", {"general - Acme - Slack"}},
        {"Acme - 1 new item - Slack", none, "Acme"},
        // Teams needs three pieces.
        {"Chat | Alice | Contoso | Microsoft Teams",
         none,
         "Contoso",
         {"Calendar | Bob | Contoso | Microsoft Teams"},
         {"Chat | Alice | Contoso Ltd | Microsoft Teams"}},
        {"Chat | Contoso | Microsoft Teams", none, "Chat | Contoso | Microsoft Teams"},
        // Chat rules apply whatever the application.
        {"general - Acme - Slack", "org.chromium.Chromium", "Acme"},
        // Mail only for the mail application (the identifier in any letter case).
        {"Inbox – Work Account (3 messages)",
         "com.apple.mail",
         "Work Account",
         {"Sent — Work Account", "Drafts - Work Account (1 draft)"},
         {"Inbox – Work Account 2"}},
        {"Inbox – Work Account (3 messages)", "COM.Apple.Mail", "Work Account"},
        {"Inbox – Work Account (3 messages)", "com.example.other", "Inbox – Work Account (3 messages)"},
        // Terminal hosts: any user, any folder, not a longer host name.
        {"me@build-01.lan: ~/src",
         "com.googlecode.iterm2",
         "build-01.lan",
         {"root@build-01.lan: /etc", "ssh admin@build-01.lan"},
         {"me@build-01.lan2: ~", "me@build-01.lan.example: ~"}},
        {"local shell", "com.googlecode.iterm2.beta", "local shell"},
        {"me@build-01.lan: ~/src", none, "me@build-01.lan: ~/src"},
        // Metacharacters are escaped.
        {"a+b (copy)", none, "a+b (copy)", {"A+B (COPY)"}, {"aab (copy)", "a+b copy"}},
        {"x.y [1] - Discord", none, "x.y [1]", {"x.y [1] - Discord"}, {"xzy [1] - Discord"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " / " + c.desktopID.value_or("-"));
        auto derived = WindowTitle::derive(c.title, c.desktopID);
        ASSERT_EQ(derived.has_value(), c.label.has_value());
        // A blank title has no result, so the row ends here. This also protects the trimming
        // below, where both searches would find nothing.
        if (!derived) continue;
        EXPECT_EQ(derived->label, *c.label);
        EXPECT_TRUE(Regex::isValid(derived->pattern));
        // The pattern is made for the trimmed title, so the blanks go before matching. For "
        // Notes — Draft  \n" first is 2 and last is 16, which gives 15 bytes, three of them for
        // the dash.
        auto first = c.title.find_first_not_of(" \t\n"), last = c.title.find_last_not_of(" \t\n");
        EXPECT_TRUE(titleMatches(derived->pattern, c.title.substr(first, last - first + 1))) << derived->pattern;
        for (const auto& t : c.alsoMatches)
            EXPECT_TRUE(titleMatches(derived->pattern, t)) << derived->pattern << " vs " << t;
        for (const auto& t : c.neverMatches)
            EXPECT_FALSE(titleMatches(derived->pattern, t)) << derived->pattern << " vs " << t;
    }
}

TEST(WindowTitle, ExactPatternsOfTheKnownApplications) {
    // The name must follow the start, a "|" or a ")", with optional blanks. So "(12) Gamers -
    // Discord" matches, while "NotGamers" does not.
    EXPECT_EQ(WindowTitle::derive("(3) general | Gamers - Discord", {})->pattern, "(?:^|[|)]\\s*)Gamers - Discord$");
    // The optional middle group lets a counter such as " - 12 new items" come and go. "Acme Corp"
    // fails because " Corp" does not start with " - ".
    EXPECT_EQ(WindowTitle::derive("general - Acme - Slack", {})->pattern, "(?:^| - )Acme(?: - [^-]+)? - Slack$");
    EXPECT_EQ(WindowTitle::derive("Chat | Alice | Contoso | Microsoft Teams", {})->pattern,
              "\\| Contoso \\| Microsoft Teams$");
    // The hyphen stands last in the brackets and so means itself, not a range. The optional group
    // accepts a trailing count in parentheses, whatever it says.
    EXPECT_EQ(WindowTitle::derive("Inbox – Work (3)", std::string("com.apple.mail"))->pattern,
              "[–—-] Work(?: \\([^()]*\\))?$");
    // There is no "$" because the folder after the host varies. The lookahead rejects characters
    // that would continue a host name, so ":" may follow but "2" or ".example" may not.
    EXPECT_EQ(WindowTitle::derive("me@h.lan", std::string("com.googlecode.iterm2"))->pattern,
              "@h\\.lan(?![A-Za-z0-9.-])");
    // The fallback is anchored at both ends, so a longer title that merely contains this one does
    // not match.
    EXPECT_EQ(WindowTitle::derive("a.b", {})->pattern, "^a\\.b$");
}

// An empty title counts as no title and leaves the application name without a dash. Any other
// title is taken as it is, so the blanks around " x " remain and two of them follow the dash.
TEST(WindowTitle, Display) {
    EXPECT_EQ(WindowTitle::display("Slack", std::string("general - Acme - Slack")), "Slack — general - Acme - Slack");
    EXPECT_EQ(WindowTitle::display("Slack", std::string("")), "Slack");
    EXPECT_EQ(WindowTitle::display("Slack", std::nullopt), "Slack");
    EXPECT_EQ(WindowTitle::display("Mail", std::string(" x ")), "Mail —  x ");
}

/*
 * Checks the text of a problem report and the mailto link that carries it. Fixed settings,
 * environment and log entries go in, and the whole text is compared, so a change of wording or
 * order shows up. The main concern is privacy: window titles must not reach the report, whether
 * they stand in a trace, a reason or a rule name. The mail tests cover the length limit and the
 * encoding, with Python as an independent decoder.
 */
#include "Reports/ProblemReport.hpp"

#include "support/Links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace qg;
using namespace qgtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// These values reappear word for word in the header text below, so the two must be changed
// together.
ProblemReport::Environment environment() {
    ProblemReport::Environment e;
    e.appVersion = "1.2.0";
    e.build = "abc1234";
    e.os = "Debian GNU/Linux 12 (bookworm)";
    e.architecture = "x86_64";
    e.isDefaultBrowser = true;
    e.browsers = {"Chromium", "Firefox ESR"};
    e.ruleCount = 3;
    return e;
}

Timestamp at(long long seconds) { return Timestamp(std::chrono::seconds(seconds)); }

LogEntry entry(const std::string& link, long long seconds) {
    // The values go in by position, so they must follow the order of the members in LogEntry. The
    // optional ones start empty, and tests fill in what they need.
    LogEntry e{UUID::random(),         url(link),    std::nullopt, std::nullopt, at(seconds),
               DecisionStatus::routed, std::nullopt, std::nullopt, {},           std::nullopt};
    return e;
}

// The shared part stops before the "open in" line, because the tests differ there. The creation
// time is 1765700000 in UTC, which the callers must pass.
const char* header =
    "QuillGate problem report\n"
    "Created: 2025-12-14T08:13:20Z\n"
    "\n"
    "QuillGate 1.2.0 (abc1234), Debian GNU/Linux 12 (bookworm), x86_64\n"
    "Default browser: yes\n"
    "Browsers: Chromium, Firefox ESR\n"
    "Rules: 3\n"
    "\n"
    "Settings:\n"
    "  always ask on, dry run off, history on\n"
    "  signals: sessions on, history on, context on, source window off\n"
    "  links: safety on, strip tracking on, unwrap on, expand short links on, force https off, app links on\n";

}  // namespace

TEST(ProblemReportTest, WithoutLinks) {
    AppSettings settings;
    settings.openIn = OpenIn::currentTab;
    const std::string expected =
        std::string(header) +
        "  open in currentTab, background off, picker at cursor off, no picker when locked on\n"
        "\n"
        "Links: not included.\n";
    // No list at all means that links were not included. An empty list is a different case and
    // prints "Last 0 links".
    EXPECT_EQ(ProblemReport::text(environment(), settings, std::nullopt, at(1765700000)), expected);
}

TEST(ProblemReportTest, WithLinksLeavingWindowsOut) {
    LogEntry full = entry("https://example.org/a", 1765699990);
    full.sourceApp = "org.mozilla.Thunderbird";
    // This title must vanish everywhere. The [source] line is left out as a whole, while in the
    // [note] line only the title is replaced by "(window)".
    full.sourceWindow = "Inbox — secret project";
    full.target = BrowserTarget{"chromium", "Work", std::nullopt, true};
    full.reason = "rule “Work mail”";
    full.trace = {"[source] window “Inbox — secret project” in org.mozilla.Thunderbird",
                  "[rules] matched “Work mail” (0.1 ms)", "[note] seen in Inbox — secret project"};
    LogEntry windowRule = entry("https://example.com/", 1765699980);
    windowRule.status = DecisionStatus::picked;
    // This entry has no sourceWindow to search for, so the title is recognised by the form of the
    // rule name: what stands between "Links from" and the arrow becomes "(window)".
    windowRule.reason = "rule “Links from Terminal · build host → firefox”";
    windowRule.trace = {"[rules] matched “Chat window rule” (0.2 ms)"};
    LogEntry bare = entry("https://example.net/", 1765699970);
    bare.status = DecisionStatus::cancelled;
    bare.sourceApp = "com.k7w.quillgate.share";  // printed as the program people run

    auto env = environment();
    // Names listed here are replaced in the trace, as a rule about a window may be named after its
    // title. "Work mail" is not listed and stays readable.
    env.windowRuleNames = {"Chat window rule"};
    const std::string expected = std::string(header) +
                                 "  open in newTab, background off, picker at cursor off, no picker when locked on\n"
                                 "\n"
                                 "Last 3 links (window titles left out):\n"
                                 "- 2025-12-14T08:13:10Z routed https://example.org/a\n"
                                 "    from org.mozilla.Thunderbird -> chromium / Work / private (rule “Work mail”)\n"
                                 "    [rules] matched “Work mail” (0.1 ms)\n"
                                 "    [note] seen in (window)\n"
                                 "- 2025-12-14T08:13:00Z picked https://example.com/\n"
                                 "    from - -> - (rule “Links from (window) → firefox”)\n"
                                 "    [rules] matched “(rule for a window)” (0.2 ms)\n"
                                 "- 2025-12-14T08:12:50Z cancelled https://example.net/\n"
                                 "    from quillgate-share -> -\n";
    EXPECT_EQ(ProblemReport::text(env, AppSettings{}, std::vector<LogEntry>{full, windowRule, bare}, at(1765700000)),
              expected);
}

TEST(ProblemReportTest, LinkCountsAndEmptyBrowsers) {
    auto env = environment();
    env.browsers.clear();
    std::vector<LogEntry> many;
    // The newest entry comes first, and the report keeps the first 20, numbers 0 to 19. The line
    // break in the checks below marks the end of the address.
    for (int i = 0; i < 25; ++i) many.push_back(entry("https://example.org/" + std::to_string(i), 1000 - i));
    const std::string text = ProblemReport::text(env, AppSettings{}, many, at(0));
    EXPECT_THAT(text, HasSubstr("\nBrowsers: \n"));
    EXPECT_THAT(text, HasSubstr("Last 20 links"));
    EXPECT_THAT(text, HasSubstr("example.org/19\n"));
    EXPECT_THAT(text, Not(HasSubstr("example.org/20\n")));
    EXPECT_THAT(ProblemReport::text(env, AppSettings{}, std::vector<LogEntry>{}, at(0)),
                ::testing::EndsWith("Last 0 links (window titles left out):\n"));
}

TEST(ProblemReportTest, WindowRuleNamesComeFromWindowConditions) {
    // The window condition of the second rule sits inside a negation within an "all" group, so the
    // search must go through nested matchers. The first rule has only a host and is not listed.
    RuleSet rules({Rule("1", "Plain", true, Matcher::host("a.org"), RuleActionKind::ignore()),
                   Rule("2", "Chat", true,
                        Matcher::all({Matcher::sourceApp("x"), Matcher::negation(Matcher::sourceWindow("^T$"))}),
                        RuleActionKind::ignore())});
    EXPECT_EQ(ProblemReport::windowRuleNames(rules), std::vector<std::string>{"Chat"});
}

TEST(ProblemReportTest, MailtoCutsTheBodyAndEncodesPlus) {
    struct Case {
        size_t reportLength;
        bool cut;
    };
    // The body is intro + "\n\n---\n" + report: "hi" makes 8 characters before the report.
    for (const Case c : {Case{3992, false}, Case{3993, true}}) {
        const std::string report(c.reportLength, 'r');
        auto link = ProblemReport::mailto("help@example.com", "Sub+ject", "hi", report, "(shortened)", 4000);
        ASSERT_TRUE(link);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the link.
        EXPECT_EQ(link->rfind("mailto:help@example.com?subject=Sub%2Bject&body=hi%0A%0A---%0A", 0), 0u) << *link;
        const std::string kept = c.cut ? std::string(3992, 'r') + "%0A%E2%80%A6%0A(shortened)" : report;
        EXPECT_THAT(*link, ::testing::EndsWith("---%0A" + kept)) << c.reportLength;
    }
    auto spaced = ProblemReport::mailto("help@example.com", "a b", "1+1 = 2 & more", "", "", 4000);
    EXPECT_THAT(*spaced, HasSubstr("subject=a%20b&body=1%2B1%20%3D%202%20%26%20more"));
    // Many decoders turn a plus sign into a space, so a real plus is written as %2B and a space as
    // %20.
    EXPECT_THAT(*spaced, Not(HasSubstr("+")));
    // Without an address there is no link.
    EXPECT_FALSE(ProblemReport::mailto("", "s", "b", "r", "n", 4000));
}

TEST(ProblemReportTest, MailtoBodyDecodesBackWithPython) {
    // Holds the characters that would split or garble a query if left as they are, along with
    // non-ASCII letters and a line break.
    const std::string intro = "Hello + ünïcode & friends = 100%?\nLine two #hash";
    const std::string report = "QuillGate problem report\n  links: a+b c/d\n";
    auto link = ProblemReport::mailto("help@example.com", "QuillGate problem report", intro, report, "", 4000);
    ASSERT_TRUE(link);
    // The link stands in single quotes for the shell, so the test texts must not bring a bare
    // single quote into it.
    const std::string command =
        "python3 -c 'import sys, urllib.parse as u; q = u.urlsplit(sys.argv[1]); "
        "print(u.unquote(q.path)); d = u.parse_qs(q.query); sys.stdout.write(d[\"subject\"][0] + \"|\" + "
        "d[\"body\"][0])' '" +
        *link + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // Also fails when python3 can't be run, so the test needs it on the machine.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, "help@example.com\nQuillGate problem report|" + intro + "\n\n---\n" + report);
}

TEST(ProblemReportTest, FirstCharactersCountsUserPerceivedCharacters) {
    bool cut = false;
    // Each "e" with its combining accent is two code points but one character, so the five code
    // points count as three characters and only the "x" is cut.
    EXPECT_EQ(ProblemReport::firstCharacters("e\u0301e\u0301x", 2, &cut), "e\u0301e\u0301");
    EXPECT_TRUE(cut);
    EXPECT_EQ(ProblemReport::firstCharacters("abc", 3, &cut), "abc");
    // A text of exactly the allowed length is whole, and the flag left true by the call before
    // must be set back.
    EXPECT_FALSE(cut);
}

/*
 * Puts single matchers, the wildcard and time helpers, and whole rule sets against known links and
 * instants. A link request and a routing context go into RuleEvaluator::matches; RuleSet adds
 * enabled state, expiry and order when it looks for the deciding rule. Time windows are checked
 * both directly and through the evaluator, which takes the clock from the context. A condition
 * that cannot be evaluated, such as a broken regex or an impossible time, counts as not met, and
 * problems() puts such faults into words.
 */
#include "Rules/Glob.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "Rules/RuleSet.hpp"
#include "support/BerlinTime.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

const Calendar berlin{"Europe/Berlin"};
// Monday 2026-03-02, 12:00 in Berlin.
const Timestamp mondayNoon = *Time::parseISO8601("2026-03-02T12:00:00+01:00");

LinkRequest request(const std::string& url, std::optional<std::string> app = std::nullopt,
                    std::optional<std::string> window = std::nullopt) {
    return LinkRequest{*URL::parse(url), std::move(app), std::move(window), mondayNoon};
}

RoutingContext context(Timestamp now = mondayNoon) { return RoutingContext{{}, {}, {"Office"}, now, berlin}; }

// Appends the fixed offset +01:00, so it gives Berlin time only for winter dates; a summer date
// would come out an hour off.
Timestamp berlinTime(const std::string& local) { return *Time::parseISO8601(local + "+01:00"); }

}  // namespace

TEST(RuleEvaluator, MatchersOnTheLinkAndItsSource) {
    struct Case {
        Matcher matcher;
        const char* url;
        bool expected;
        std::optional<std::string> app = std::nullopt;
        std::optional<std::string> window = std::nullopt;
    };
    // "*.b" covers b itself and names at any depth below it, but not ab, since the dot must be
    // there. A link without a host fails even host "*". Hosts, schemes, apps and the regexes here
    // ignore case; paths, query names and network names do not. Paths and query values are
    // compared decoded, but a plus stays a plus: "a b+c" matches a%20b+c. A query matcher without
    // a value asks only for the name. A broken regex is false, so its negation is true. An empty
    // all() holds and an empty any() does not.
    const Case cases[] = {
        {Matcher::host("*.b"), "https://b/", true},
        {Matcher::host("*.b"), "https://a.b/", true},
        {Matcher::host("*.b"), "https://c.a.b/x", true},
        {Matcher::host("*.b"), "https://ab/", false},
        {Matcher::host("B"), "https://b/", true},
        {Matcher::host("b"), "https://B:8080/", true},
        {Matcher::host("b"), "https://b./", false},
        {Matcher::host("a?c"), "https://abc/", true},
        {Matcher::host("a?c"), "https://ac/", false},
        {Matcher::host("*"), "https://anything.example/", true},
        {Matcher::host("*.ÉCOLE.fr"), "https://www.école.fr/", true},
        {Matcher::host("*"), "mailto:someone@example.com", false},
        // The host as it decodes, whatever the link's text spells around it or inside it.
        {Matcher::host("docs.example.com"), "https://user:pw@Docs.EXAMPLE.com:8443/a", true},
        {Matcher::host("docs.example.com"), "https://d%6Fcs.Example.com/", true},
        {Matcher::host("d%6fcs.example.com"), "https://d%6Fcs.example.com/", false},
        {Matcher::host("*.example.com"), "https://a.b%2Eexample.com/", true},
        {Matcher::host("::1"), "http://[::1]:8080/", true},
        {Matcher::hostRegex("xam"), "https://www.EXAMPLE.com/", true},
        {Matcher::hostRegex("^example\\.com$"), "https://user@example.com:81/p", true},
        {Matcher::hostRegex("(unclosed"), "https://(unclosed/", false},
        {Matcher::hostRegex(".*"), "mailto:someone@example.com", false},
        {Matcher::pathPrefix(""), "mailto:x@y", true},
        {Matcher::pathPrefix("/Docs"), "https://h/docs/a", false},
        {Matcher::pathPrefix("/a b"), "https://h/a%20b/c", true},
        {Matcher::urlRegex("^HTTPS://h/p\\?q=1$"), "https://h/p?q=1", true},
        {Matcher::urlRegex("/p$"), "https://h/p?q=1", false},
        // Exponential backtracking gives up under the match time limit instead of hanging the rule.
        {Matcher::urlRegex("^https://h/(a+)+$"), "https://h/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", false},
        {Matcher::scheme("HTTPS"), "https://h/", true},
        {Matcher::scheme("http"), "https://h/", false},
        {Matcher::query("q"), "https://h/?q", true},
        {Matcher::query("q"), "https://h/?q=1", true},
        {Matcher::query("q", "1"), "https://h/?a=2&q=1", true},
        {Matcher::query("q", "1"), "https://h/?q", false},
        {Matcher::query("q", "1"), "https://h/?Q=1", false},
        {Matcher::query("q", "a b+c"), "https://h/?q=a%20b+c", true},
        {Matcher::query("q"), "https://h/", false},
        {Matcher::sourceApp("com.Example.App"), "https://h/", true, "COM.example.app"},
        {Matcher::sourceApp("com.example.app"), "https://h/", false},
        // Our own programs match by the desktop id people type and by the identifier links carry.
        {Matcher::sourceApp("quillgate-share"), "https://h/", true, "com.k7w.quillgate.share"},
        {Matcher::sourceApp("com.k7w.quillgate.share"), "https://h/", true, "com.k7w.quillgate.share"},
        {Matcher::sourceApp("Quillgate"), "https://h/", true, "com.k7w.quillgate"},
        {Matcher::sourceApp("quillgate"), "https://h/", false, "com.k7w.quillgate.share"},
        // Links from scripts, logged and remembered under the actions' earlier identifier too.
        {Matcher::sourceApp("com.apple.shortcuts"), "https://h/", true, "quillgate-action"},
        {Matcher::sourceApp("quillgate-action"), "https://h/", true, "com.apple.shortcuts"},
        {Matcher::sourceWindow("inbox"), "https://h/", true, std::nullopt, "Mail — INBOX (3)"},
        {Matcher::sourceWindow("inbox"), "https://h/", false},
        {Matcher::sourceWindow("(inbox"), "https://h/", false, std::nullopt, "(inbox"},
        {Matcher::network("Office"), "https://h/", true},
        {Matcher::network("office"), "https://h/", false},
        {Matcher::all({}), "https://h/", true},
        {Matcher::any({}), "https://h/", false},
        {Matcher::negation(Matcher::urlRegex("[")), "https://h/", true},
        {Matcher::all({Matcher::scheme("https"), Matcher::negation(Matcher::host("h"))}), "https://h/", false},
        {Matcher::any({Matcher::scheme("ftp"), Matcher::query("x"), Matcher::host("*.h")}), "https://h/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nlohmann::json(c.matcher).dump() + " on " + c.url);
        EXPECT_EQ(RuleEvaluator::matches(c.matcher, request(c.url, c.app, c.window), context()), c.expected);
    }
}

// Links in mail and chat spell international names in Unicode, others in "xn--": both
// meet the same rules, however the rule spells the name.
TEST(RuleEvaluator, BothSpellingsOfAnInternationalNameMeetTheSameRules) {
    // Each matcher runs against both spellings and must give one answer. The negation shows why
    // the spellings are joined inside the host test: if a rule in Unicode missed the xn-- link,
    // its negation would wrongly hold for that link.
    const std::pair<Matcher, bool> cases[] = {
        {Matcher::host("*.xn--e1afmkfd.xn--p1ai"), true},
        {Matcher::host("*.пример.рф"), true},
        {Matcher::host("MAIL.ПРИМЕР.РФ"), true},
        {Matcher::host("mail.пример.xn--p1ai"), true},
        {Matcher::host("*.рф"), true},
        {Matcher::host("*.пр?мер.рф"), true},  // wildcards among other letters
        {Matcher::host("*.xn--e1afmkfd.com"), false},
        {Matcher::host("*.пример.com"), false},
        {Matcher::hostRegex("\\.пример\\.рф$"), true},
        {Matcher::hostRegex("^mail\\.xn--e1afmkfd\\."), true},
        {Matcher::urlRegex("^https://mail\\.пример\\.рф/b$"), true},
        {Matcher::urlRegex("^https://mail\\.xn--e1afmkfd\\.xn--p1ai/b$"), true},
        {Matcher::negation(Matcher::host("*.пример.рф")), false},
    };
    for (const auto& [matcher, expected] : cases)
        for (const char* url : {"https://mail.пример.рф/b", "https://mail.xn--e1afmkfd.xn--p1ai/b"}) {
            SCOPED_TRACE(nlohmann::json(matcher).dump() + " on " + url);
            EXPECT_EQ(RuleEvaluator::matches(matcher, request(url), context()), expected);
        }
    // "xn--c-" decodes to the plain "c": a name of its own, not another spelling of c.x.y.
    for (const auto& matcher : {Matcher::host("c.x.y"), Matcher::hostRegex("^c\\.x"), Matcher::urlRegex("//c\\.x")})
        EXPECT_FALSE(RuleEvaluator::matches(matcher, request("https://xn--c-.x.y/"), context()));
}

TEST(Glob, Wildcards) {
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    };
    // A star in the text facing the pattern's star is paired as a plain character first.
    for (const auto& c : {Case{"a*", "a*b", false}, Case{"a*", "a", true}, Case{"*a*", "xyz", false},
                          Case{"a*c*e", "abcde", true}, Case{"a*c*e", "abcdf", false}, Case{"*", "", true},
                          Case{"", "", true}, Case{"?", "", false}, Case{"?", "é", true}, Case{"??", "é", false},
                          Case{"A", "a", false}, Case{"**a", "ba", true}, Case{"a\\*", "a\\x", true}}) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(Glob::wildcard(c.pattern, c.text), c.expected);
    }
}

TEST(TimeWindow, MinutesOfTheDay) {
    struct Case {
        const char* text;
        std::optional<int> minutes;
    };
    // The result is hours times 60 plus minutes, so 9:05 gives 545. Empty pieces between colons
    // are skipped, which lets "9::30" through as 570, but exactly two numbers must remain. A sign
    // is accepted as long as the number stays in range, so "-0" passes and "-1" does not. The two
    // long numbers are 2^32 + 9 and 2^64 + 9: with 32-bit or 64-bit wrap-around each would turn
    // into a valid 9.
    for (const auto& c :
         {Case{"09:00", 540}, Case{"9:05", 545}, Case{"9::30", 570}, Case{":9:30:", 570}, Case{"+9:-0", 540},
          Case{"23:59", 1439}, Case{"0009:0030", 570}, Case{"24:00", std::nullopt}, Case{"12:60", std::nullopt},
          Case{"-1:00", std::nullopt}, Case{"9", std::nullopt}, Case{"9:00:00", std::nullopt},
          Case{"9h:00", std::nullopt}, Case{"+:00", std::nullopt}, Case{"", std::nullopt},
          // Long digit runs must not wrap around into a valid time.
          Case{"4294967305:00", std::nullopt}, Case{"18446744073709551625:0", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimeWindow::minutes(c.text), c.minutes);
    }
}

TEST(TimeWindow, DaysAndMidnight) {
    // The window runs past midnight, and its day list names the day it starts on. Monday 22:00 to
    // 06:00 therefore holds at 05:59 on Tuesday but not at 05:59 on Monday, which belongs to
    // Sunday's window.
    TimeWindow night(std::vector<int64_t>{1}, "22:00", "06:00");
    TimeWindow office(std::vector<int64_t>{1, 2, 3, 4, 5}, "9:00", "17:00");
    struct Case {
        const TimeWindow& window;
        const char* local;  // Berlin, winter time
        bool expected;
    };
    // An absent day list means each day, whereas an empty list means no day at all. The end is
    // exclusive, so a window from 09:00 to 09:00 contains nothing and is not read as a full day. A
    // start that does not parse makes the window hold at no time.
    const TimeWindow everyDay(std::nullopt, "22:00", "06:00"), noDays(std::vector<int64_t>{}, "00:00", "23:59"),
        empty(std::nullopt, "09:00", "09:00"), badStart(std::nullopt, "24:00", "06:00");
    for (const auto& c :
         {Case{night, "2026-03-02T23:00:00", true},   // Monday
          Case{night, "2026-03-03T05:59:00", true},   // Tuesday, the window began on Monday
          Case{night, "2026-03-02T05:59:00", false},  // Monday morning belongs to Sunday
          Case{night, "2026-03-03T06:00:00", false}, Case{night, "2026-03-03T22:00:00", false},
          Case{everyDay, "2026-03-08T23:30:00", true}, Case{everyDay, "2026-03-09T00:00:00", true},
          Case{office, "2026-03-06T16:59:00", true},                                               // Friday
          Case{office, "2026-03-06T17:00:00", false}, Case{office, "2026-03-07T10:00:00", false},  // Saturday
          Case{noDays, "2026-03-02T12:00:00", false}, Case{empty, "2026-03-02T09:00:00", false},
          Case{badStart, "2026-03-02T23:00:00", false}}) {
        SCOPED_TRACE(nlohmann::json(c.window).dump() + " at " + c.local);
        EXPECT_EQ(c.window.contains(berlinTime(c.local), berlin), c.expected);
        // The request still carries Monday noon while the context has the tested time. Agreement
        // with the direct call shows that the evaluator reads the context's clock and not the
        // moment stored in the request.
        EXPECT_EQ(
            RuleEvaluator::matches(Matcher::timeWindow(c.window), request("https://h/"), context(berlinTime(c.local))),
            c.expected);
    }
    // 21:30 UTC is 22:30 in Berlin.
    EXPECT_TRUE(night.contains(*Time::parseISO8601("2026-03-02T21:30:00Z"), berlin));
    // The same instant reads 21:30 in UTC, half an hour before the window opens. An unknown zone,
    // as in the next check, gives false instead of falling back to another zone.
    EXPECT_FALSE(night.contains(*Time::parseISO8601("2026-03-02T21:30:00Z"), Calendar{"UTC"}));
    EXPECT_FALSE(everyDay.contains(berlinTime("2026-03-02T23:00:00"), Calendar{"No/Such_Zone"}));
}

TEST(RuleEvaluator, Problems) {
    // The search goes through all(), any() and negation and reports in the order of the
    // conditions. "(a" is a fault as a regex but not as a host, where a parenthesis is plain text.
    // One time window can yield two messages, first for the time and then for the days. Days may
    // stand in any order, so [7, 1] passes, while 0, 8 and 9 are out of range.
    auto problems = RuleEvaluator::problems(Matcher::all({
        Matcher::hostRegex("(a"),
        Matcher::host("(a"),
        Matcher::negation(Matcher::any({Matcher::urlRegex("ok"), Matcher::sourceWindow("[")})),
        Matcher::timeWindow(TimeWindow(std::vector<int64_t>{0, 8}, "24:00", "6:00")),
        Matcher::timeWindow(TimeWindow(std::vector<int64_t>{7, 1}, "9:00", "17:00")),
        Matcher::timeWindow(TimeWindow(std::vector<int64_t>{1, 9}, "9:00", "17:00")),
    }));
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "invalid regular expression: (a",
                            "invalid regular expression: [",
                            "invalid time window 24:00-6:00, expected HH:mm",
                            "invalid days [0, 8], expected 1 (Monday) to 7 (Sunday)",
                            "invalid days [1, 9], expected 1 (Monday) to 7 (Sunday)",
                        }));
    EXPECT_TRUE(RuleEvaluator::problems(Matcher::urlRegex("^https://")).empty());
}

TEST(RuleSet, ExpiryAndRemoval) {
    auto rule = [](std::string id, bool enabled, std::optional<Timestamp> expiresAt) {
        return Rule(std::move(id), "n", enabled, Matcher::host("h"), RuleAction(RuleActionKind::ignore()), expiresAt);
    };
    Timestamp now = mondayNoon;
    Rule atNow = rule("now", true, now), later = rule("later", true, now + std::chrono::seconds(1));
    EXPECT_TRUE(atNow.isExpired(now));
    EXPECT_FALSE(atNow.isActive(now));
    EXPECT_TRUE(later.isActive(now));
    EXPECT_FALSE(rule("off", false, std::nullopt).isActive(now));

    // Removal looks at the expiry alone: "off-past" goes because its hour is over, not because it
    // is disabled, and "off" stays. A rule that expires exactly now is already gone. The version
    // is carried over unchanged, even when it is 0.
    RuleSet set({atNow, rule("off-past", false, now - std::chrono::hours(1)), later, rule("off", false, std::nullopt)});
    set.version = 0;
    RuleSet kept = set.removingExpired(now);
    EXPECT_EQ(kept.version, 0);
    ASSERT_EQ(kept.rules.size(), 2u);
    EXPECT_EQ(kept.rules[0].id, "later");
    EXPECT_EQ(kept.rules[1].id, "off");
}

TEST(RuleSet, DecidingRule) {
    BrowserTarget work{"firefox", "work"}, workPrivate{"firefox", "work", {}, true};
    auto rule = [](std::string id, Matcher match, RuleActionKind kind, bool enabled = true,
                   std::optional<Timestamp> expiresAt = std::nullopt) {
        return Rule(std::move(id), id, enabled, std::move(match), RuleAction(std::move(kind)), expiresAt);
    };
    // The search for open(work) passes "prompt", which merely offers that target, and "private",
    // whose target differs in the last field. It then skips "disabled", "expired" and "other-host"
    // and ends at "first". "second" would fit too but comes later.
    RuleSet set({
        rule("prompt", Matcher::host("h"), RuleActionKind::prompt({work})),
        rule("private", Matcher::host("h"), RuleActionKind::open(workPrivate)),
        rule("disabled", Matcher::host("h"), RuleActionKind::open(work), false),
        rule("expired", Matcher::host("h"), RuleActionKind::open(work), true, mondayNoon),
        rule("other-host", Matcher::host("x"), RuleActionKind::open(work)),
        rule("first", Matcher::scheme("https"), RuleActionKind::open(work)),
        rule("second", Matcher::host("h"), RuleActionKind::open(work)),
        rule("app", Matcher::host("h"), RuleActionKind::openInApp("us.zoom.xos")),
        rule("ignore", Matcher::host("h"), RuleActionKind::ignore()),
    });
    auto decided = [&](const RouteTarget& target) {
        auto found = set.decidingRule(target, request("https://h/"), context());
        return found ? found->id : std::string("-");
    };
    EXPECT_EQ(decided(RouteTarget::open(work)), "first");
    EXPECT_EQ(decided(RouteTarget::open(workPrivate)), "private");
    // The target has to equal the rule's own in full, so the same browser without the profile
    // finds no rule.
    EXPECT_EQ(decided(RouteTarget::open(BrowserTarget{"firefox"})), "-");
    EXPECT_EQ(decided(RouteTarget::openInApp("us.zoom.xos")), "app");
    // openLink names the same app as the rule "app" but is another kind of target, so no rule is
    // credited. The same goes for ignore below, although an enabled ignore rule for this host is
    // in the set.
    EXPECT_EQ(decided(RouteTarget::openLink(*URL::parse("zoommtg://x"), "us.zoom.xos")), "-");
    EXPECT_EQ(decided(RouteTarget::ignore()), "-");
}

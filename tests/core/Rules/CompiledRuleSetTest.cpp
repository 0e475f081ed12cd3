/*
 * Compares the indexed search of CompiledRuleSet with a plain walk over the same rules. A RuleSet
 * is compiled, a parsed link becomes a LinkRequest, and the ids handed out by find must equal,
 * order included, those found by evaluating the rules one after another. Exact id lists back this
 * up, since two equal but empty results would also pass. Further tests cover taking a rule,
 * finding a rule by its target, and stopping a search through a callback that also shows how many
 * rules were tried.
 */
#include "Rules/CompiledRuleSet.hpp"
#include "Rules/RuleEvaluator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;

namespace {

// Serves both as the current time of each context and as the expiry of the "expired" rules. Those
// are missing from the exact lists below, so a rule is already inactive at the very moment it
// expires.
const Timestamp now = *Time::parseISO8601("2026-03-02T12:00:00+01:00");

// Each rule opens a target named after its id, "b3" for rule "3", so a test can ask for the rule
// behind a given target.
Rule rule(const std::string& id, Matcher match, bool enabled = true, std::optional<Timestamp> expiresAt = {}) {
    return Rule(id, id, enabled, std::move(match), RuleAction(RuleActionKind::open(BrowserTarget{"b" + id})),
                expiresAt);
}

// Every rule offered for the link, in the order offered.
std::vector<std::string> offered(const CompiledRuleSet& set, const LinkRequest& request,
                                 const RoutingContext& context) {
    std::vector<std::string> ids;
    set.find(request, context, [&](const Rule& r) {
        ids.push_back(r.id);
        // Refusing each rule keeps the search going to the end; returning true would end it at the
        // first rule offered.
        return false;
    });
    return ids;
}

// The same by trying every rule in turn.
std::vector<std::string> tried(const RuleSet& set, const LinkRequest& request, const RoutingContext& context) {
    std::vector<std::string> ids;
    // The evaluator is given only the matcher, so being disabled or expired has to be checked
    // separately here.
    for (const auto& r : set.rules)
        if (r.isActive(context.now) && RuleEvaluator::matches(r.match, request, context)) ids.push_back(r.id);
    return ids;
}

}  // namespace

// Rules filed by host, host suffix, query item, source application and scheme are offered
// exactly when trying every rule in order would take them, and in that order.
TEST(CompiledRuleSet, OffersWhatTryingEveryRuleTakes) {
    // The set mixes matchers that offer a key to look up with ones that do not. "anyOpen" shows
    // the risk: filed only under x.example, it would be lost for docs.example.com/a, which its
    // path branch accepts. "not" and "none" name no host that a link must have.
    RuleSet set({
        rule("exact", Matcher::host("Docs.Example.COM")),
        rule("suffix", Matcher::host("*.example.com")),
        rule("glob", Matcher::host("d?cs.*")),
        rule("root", Matcher::host("*.")),
        rule("empty", Matcher::host("")),
        rule("unicode", Matcher::host("*.ÉCOLE.fr")),
        rule("kelvin", Matcher::host("\u212Aa.example")),
        rule("idn", Matcher::host("*.пример.рф")),
        rule("idnASCII", Matcher::host("mail.xn--e1afmkfd.xn--p1ai")),
        rule("idnGlob", Matcher::host("*.пр?мер.рф")),
        rule("regex", Matcher::urlRegex("^https://docs\\.example\\.com/a")),
        rule("query", Matcher::query("q", "1")),
        rule("app", Matcher::sourceApp("Org.Example.Mail")),
        rule("share", Matcher::sourceApp("quillgate-share")),
        rule("scheme", Matcher::scheme("MAILTO")),
        rule("all", Matcher::all({Matcher::pathPrefix("/a"), Matcher::host("docs.example.com")})),
        rule("any", Matcher::any({Matcher::host("ka.example"), Matcher::query("k")})),
        rule("anyOpen", Matcher::any({Matcher::host("x.example"), Matcher::pathPrefix("/a")})),
        rule("not", Matcher::negation(Matcher::host("docs.example.com"))),
        rule("none", Matcher::any({})),
        rule("off", Matcher::host("docs.example.com"), false),
        rule("expired", Matcher::host("*.example.com"), true, now),
        rule("suffixAgain", Matcher::host("*.com")),
    });
    const CompiledRuleSet compiled(set);
    RoutingContext context{{}, {}, {}, now, Calendar{"UTC"}};
    const std::pair<const char*, std::optional<std::string>> links[] = {
        {"https://docs.example.com/a?q=1", std::nullopt},
        {"https://DOCS.EXAMPLE.COM./a", std::nullopt},
        {"https://www.docs.example.com/b?k", "org.example.mail"},
        {"https://example.com/", "ORG.EXAMPLE.MAIL"},
        {"https://example.com/", "com.k7w.quillgate.share"},
        {"https://www.école.fr/", std::nullopt},
        {"https://ka.example/", std::nullopt},
        {"https://mail.пример.рф/b", std::nullopt},
        {"https://mail.xn--e1afmkfd.xn--p1ai/b", std::nullopt},
        {"https://\u212Aa.example/", std::nullopt},
        {"https://d*cs.example.com/", std::nullopt},
        {"https://./", std::nullopt},
        {"https://host./", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"file:///a", std::nullopt},
    };
    for (const auto& [text, app] : links) {
        SCOPED_TRACE(text);
        auto url = URL::parse(text);
        // Must come before the dereference below; a failure leaves the whole test, so later links
        // are not tried either.
        ASSERT_TRUE(url);
        LinkRequest request{*url, app, std::nullopt, now};
        EXPECT_EQ(offered(compiled, request, context), tried(set, request, context));
    }
    // The table reaches the filed rules at all.
    LinkRequest docs{*URL::parse("https://docs.example.com/a?q=1"), std::nullopt, std::nullopt, now};
    // "suffix" comes before "glob" as in the set, although they are different kinds of host
    // pattern. "anyOpen" gets in through its path /a, while "not" is left out because the host is
    // the one it negates.
    EXPECT_THAT(offered(compiled, docs, context),
                ElementsAre("exact", "suffix", "glob", "regex", "query", "all", "anyOpen", "suffixAgain"));
    // The same host in Unicode and in Punycode has to give one list, whichever spelling the rule
    // itself uses. "not" joins in because this host is not docs.example.com.
    for (const char* text : {"https://mail.пример.рф/b", "https://mail.xn--e1afmkfd.xn--p1ai/b"}) {
        LinkRequest idn{*URL::parse(text), std::nullopt, std::nullopt, now};
        EXPECT_THAT(offered(compiled, idn, context), ElementsAre("idn", "idnASCII", "idnGlob", "not")) << text;
    }
}

// All three rules match the link, so only the callback or the requested target can decide between
// them.
TEST(CompiledRuleSet, StopsAtTheRuleTakenAndFindsTheDecidingRule) {
    RuleSet set({rule("1", Matcher::host("*.example.com")), rule("2", Matcher::host("docs.example.com")),
                 rule("3", Matcher::host("docs.example.com"))});
    const CompiledRuleSet compiled(set);
    RoutingContext context{{}, {}, {}, now, Calendar{"UTC"}};
    LinkRequest request{*URL::parse("https://docs.example.com/"), std::nullopt, std::nullopt, now};
    // The callback refuses "1" and accepts "2", which ends the search before "3" can be returned.
    const Rule* taken = compiled.find(request, context, [](const Rule& r) { return r.id != "1"; });
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->id, "2");
    // Rules "1" and "2" match earlier but open b1 and b2, so the answer for b3 is "3". No rule
    // opens b4, hence the empty result further down.
    auto deciding = compiled.decidingRule(RouteTarget::open(BrowserTarget{"b3"}), request, context);
    ASSERT_TRUE(deciding);
    EXPECT_EQ(deciding->id, "3");
    EXPECT_FALSE(compiled.decidingRule(RouteTarget::open(BrowserTarget{"b4"}), request, context));
}

// A search told to stop ends with nothing, asked every few rules it tried.
TEST(CompiledRuleSet, ASearchToldToStopFindsNothing) {
    std::vector<Rule> rules;
    // These rules name no host and the link's path does not start with /never, so each one is
    // tried and fails before "hit" is reached.
    for (int i = 0; i < 40; ++i) rules.push_back(rule(std::to_string(i), Matcher::pathPrefix("/never")));
    rules.push_back(rule("hit", Matcher::host("docs.example.com")));
    // Braces matter: with parentheses this line would declare a function taking a RuleSet named
    // rules. The temporary RuleSet is gone after this statement, yet a found rule is read later,
    // so the compiled set must keep its rules alive itself.
    const CompiledRuleSet compiled{RuleSet(rules)};
    RoutingContext context{{}, {}, {}, now, Calendar{"UTC"}};
    LinkRequest request{*URL::parse("https://docs.example.com/"), std::nullopt, std::nullopt, now};
    int asked = 0;
    auto take = [](const Rule&) { return true; };
    // The callback says no twice and yes the third time. At one question per eight rules that is
    // after 24 of the forty, well before "hit".
    EXPECT_EQ(compiled.find(request, context, take, [&] { return ++asked > 2; }), nullptr);
    EXPECT_EQ(asked, 3);
    // The same search without a stop gets to "hit", which shows that the null result above came
    // from stopping.
    const Rule* found = compiled.find(request, context, take, [] { return false; });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, "hit");
}

// Regular expressions anchored at the start are filed by their fixed start: whatever the
// link, the rules offered are those trying every rule takes, in order (an earlier rule of
// another kind first, a disabled or expired one never, a pattern that cannot be filed on
// every link), and a link whose start no pattern has is tried against none of them.
TEST(CompiledRuleSet, FilesAnchoredPatternsByTheirStart) {
    // "url" and "urlLonger" have starts that extend one another, so a link can meet several at
    // once. In "urlShorter" the s is optional, so only http is certain. The second branch of
    // "choice" may match anywhere, which makes its first branch useless as a start for the whole
    // pattern.
    RuleSet set({
        rule("firstHost", Matcher::host("docs.example.com")),
        rule("url", Matcher::urlRegex("^https://docs\\.example\\.com/a")),
        rule("urlUpper", Matcher::urlRegex("^HTTPS://DOCS\\.Example\\.com/")),
        rule("urlShorter", Matcher::urlRegex("^https?://docs")),
        rule("urlLonger", Matcher::urlRegex("^https://docs\\.example\\.com/a/b/c")),
        rule("off", Matcher::urlRegex("^https://docs\\.example\\.com/"), false),
        rule("expired", Matcher::urlRegex("^https://docs\\.example\\.com/"), true, now),
        rule("choice", Matcher::urlRegex("^https://nothing\\.example/|/a")),
        rule("flags", Matcher::urlRegex("^(?i)HTTPS://DOCS")),
        rule("unanchored", Matcher::urlRegex("example\\.com/a")),
        rule("host", Matcher::hostRegex("^docs\\.")),
        rule("hostIDN", Matcher::hostRegex("^mail\\.пример")),
        rule("hostPunycode", Matcher::hostRegex("^mail\\.xn--e1afmkfd")),
        rule("urlIDN", Matcher::urlRegex("^https://mail\\.xn--e1afmkfd\\.xn--p1ai/")),
        rule("kelvin", Matcher::urlRegex("^https://ka\\.example/")),
        rule("all", Matcher::all({Matcher::urlRegex("^https://docs\\.example\\.com/"), Matcher::pathPrefix("/a")})),
        rule("any", Matcher::any({Matcher::urlRegex("^mailto:"), Matcher::hostRegex("^docs")})),
        rule("anyOpen", Matcher::any({Matcher::urlRegex("^mailto:"), Matcher::urlRegex("b$")})),
        rule("not", Matcher::negation(Matcher::urlRegex("^https://docs"))),
        rule("lastHost", Matcher::host("*.example.com")),
    });
    const CompiledRuleSet compiled(set);
    RoutingContext context{{}, {}, {}, now, Calendar{"UTC"}};
    for (const char* text : {
             "https://docs.example.com/a/b/c?q=1",
             "HTTPS://DOCS.EXAMPLE.COM/A",
             "http://docs.example.com/a",
             "https://docs.example.com",
             "https://docs.example.com/%C3%A9/b",
             "https://mail.пример.рф/b",
             "https://mail.xn--e1afmkfd.xn--p1ai/b",
             "https://\u212Aa.example/",
             "https://ka.example/",
             "mailto:someone@example.com",
             "file:///a",
             "https://other.example/b",
         }) {
        SCOPED_TRACE(text);
        auto url = URL::parse(text);
        ASSERT_TRUE(url);
        LinkRequest request{*url, std::nullopt, std::nullopt, now};
        EXPECT_EQ(offered(compiled, request, context), tried(set, request, context));
    }
    LinkRequest docs{*URL::parse("https://docs.example.com/a/b/c"), std::nullopt, std::nullopt, now};
    // "urlUpper" is listed for a lower-case link, so letter case in a pattern's start must not
    // keep it from being found.
    EXPECT_THAT(offered(compiled, docs, context),
                ElementsAre("firstHost", "url", "urlUpper", "urlShorter", "urlLonger", "choice", "flags", "unanchored",
                            "host", "all", "any", "lastHost"));

    // Forty anchored patterns that the link does not start with are not tried at all: the
    // search, asked whether to stop after every eight rules it tries, is never asked.
    std::vector<Rule> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(
            rule("r" + std::to_string(i), Matcher::urlRegex("^https://r" + std::to_string(i) + "\\.example/")));
    many.push_back(rule("hit", Matcher::host("*.target.example")));
    const CompiledRuleSet filed{RuleSet(many)};
    LinkRequest target{*URL::parse("https://www.target.example/r1.example/"), std::nullopt, std::nullopt, now};
    int asked = 0;
    // The comma expression counts the question and then answers false, so the search is observed
    // without being stopped.
    const Rule* found = filed.find(
        target, context, [](const Rule&) { return true; }, [&] { return ++asked, false; });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, "hit");
    EXPECT_EQ(asked, 0);
}

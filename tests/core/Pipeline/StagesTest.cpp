/*
 * Runs each routing stage on its own against hand-built rules, signals or browser targets and
 * checks what it answers: a decision, a prompt, a ranked list or an abstention with its text. The
 * small builders in the unnamed namespace supply a request and a context that share one fixed
 * instant, so expiry and visit ages come out the same on every run. Results are compared whole by
 * equality or, for most ranked lists, flattened to strings first. One test sends a request through
 * Pipeline instead, to check the trace that a stage's answer leaves behind.
 */
#include "Domain/PublicSuffixList.hpp"
#include "LinkPrep/AppLinkStage.hpp"
#include "LinkPrep/FocusStage.hpp"
#include "Pipeline/ContextStage.hpp"
#include "Pipeline/HistoryStage.hpp"
#include "Pipeline/Pipeline.hpp"
#include "Pipeline/RulesStage.hpp"
#include "Pipeline/SessionStage.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace qg;
using namespace std::chrono_literals;

namespace {

// Visits and expiries in the tests are written as offsets from this instant. With the real clock,
// texts such as "2 d ago" and the weights could drift between setup and check.
const Timestamp now = Time::fromReferenceSeconds(800000000.0);

// The parse result is dereferenced at once, so pass only text that URL::parse accepts. The default
// host is also the default matcher of rule(), so a plain request() matches a plain rule().
LinkRequest request(const std::string& url = "https://docs.example.com/a") { return {*URL::parse(url), {}, {}, now}; }
RoutingContext context(std::optional<std::string> frontmost = {}, std::optional<std::string> lastUsed = {}) {
    return {std::move(frontmost), std::move(lastUsed), {}, now, Calendar{"UTC"}};
}

// The id is derived from the name: "Work" gets "id-Work". The reasonOf lambda in the first test
// builds the same id, so the two must change together.
Rule rule(std::string name, RuleActionKind kind, bool enabled = true, std::optional<Timestamp> expiresAt = {},
          Matcher match = Matcher::host("docs.example.com")) {
    return Rule("id-" + name, name, enabled, std::move(match), RuleAction(std::move(kind)), expiresAt);
}

// The deleter does nothing because shared() hands out a reference to an object this pointer does
// not own; deleting it when the last copy goes would destroy the list for its other users.
std::shared_ptr<const PublicSuffixList> psl() {
    return std::shared_ptr<const PublicSuffixList>(&PublicSuffixList::shared(), [](const PublicSuffixList*) {});
}

BrowserTarget target(std::string browser, std::optional<std::string> profile = {}) {
    return {std::move(browser), std::move(profile)};
}

// "browser/profile=weight:detail" per candidate, in the stage's order.
std::vector<std::string> ranked(const StageResult& result) {
    std::vector<std::string> out;
    // A result of another kind becomes the single entry "not ranked", so a mismatch prints
    // readable text instead of throwing on a wrong variant access.
    const auto* r = std::get_if<StageResult::Ranked>(&result.value);
    if (!r) return {"not ranked"};
    for (const auto& c : r->candidates) {
        // Two decimals keep floating-point noise out of the comparison: 1.9533 prints as 1.95.
        // Only the first reason is shown, and a candidate without reasons ends in a bare colon.
        char weight[32];
        std::snprintf(weight, sizeof weight, "%.2f", c.weight);
        out.push_back(c.target.description() + "=" + weight + ":" + (c.reasons.empty() ? "" : c.reasons[0].detail));
    }
    return out;
}

}  // namespace

TEST(RulesStage, FirstUsableActiveMatchingRuleDecides) {
    // Only browser names are listed here, so "firefox" with profile "w" counts as known.
    const std::set<std::string> known = {"chrome", "firefox"};
    const auto reasonOf = [](const std::string& name) { return Reason{"rules", "rule “" + name + "”", "id-" + name}; };
    struct Case {
        std::string name;
        std::vector<Rule> rules;
        StageResult expected;
    };
    // Rules are tried in order. One that matches but cannot be used leaves a note, and the notes
    // are joined with "; " only if nothing later decides. "Other" leaves none because its host
    // does not match, nor do disabled, expired or rewrite rules. An expiry equal to the current
    // instant has already passed, while one second later still applies. A prompt loses its unknown
    // browsers, so chrome stays and opera goes, and it counts as unusable once none is left.
    const std::vector<Case> cases = {
        {"unknown browser passed over",
         {rule("Gone", RuleActionKind::open(target("opera"))),
          rule("Work", RuleActionKind::open(target("firefox", "w")))},
         StageResult::decided(RouteTarget::open(target("firefox", "w")), reasonOf("Work"))},
        {"only unusable rules, in order",
         {rule("Gone", RuleActionKind::open(target("opera"))),
          rule("Ask", RuleActionKind::prompt({target("x"), target("y")})),
          rule("Other", RuleActionKind::open(target("chrome")), true, {}, Matcher::host("other.example"))},
         StageResult::abstain("no usable rule (Gone: unknown browser opera; Ask: no known browser to prompt)")},
        {"disabled and expiring-now rules passed over",
         {rule("Off", RuleActionKind::open(target("chrome")), false),
          rule("Expired", RuleActionKind::open(target("chrome")), true, now)},
         StageResult::abstain("no rule matched")},
        {"expiry after now still applies",
         {rule("Soon", RuleActionKind::ignore(), true, now + 1s)},
         StageResult::decided(RouteTarget::ignore(), reasonOf("Soon"))},
        {"rewrite passed over without a note",
         {rule("Rewrite", RuleActionKind::rewrite(URLRewrite::host("x.example")))},
         StageResult::abstain("no rule matched")},
        {"prompt keeps the known browsers",
         {rule("Ask", RuleActionKind::prompt({target("chrome"), target("opera")}))},
         StageResult::ask({Candidate{target("chrome"), 0, {reasonOf("Ask")}}}, reasonOf("Ask"))},
        {"open in app",
         {rule("App", RuleActionKind::openInApp("com.example.App"))},
         StageResult::decided(RouteTarget::openInApp("com.example.App"), reasonOf("App"))},
        {"no rules", {}, StageResult::abstain("no rule matched")},
    };
    for (const auto& c : cases) {
        RulesStage stage(RuleSet(c.rules), known);
        EXPECT_EQ(stage.evaluate(request(), context()), c.expected) << c.name;
    }
}

TEST(RulesStage, TraceOfAPipelineRun) {
    Pipeline pipeline;
    // A busy machine gives no reason to time the rules out.
    pipeline.stageTimeout = qgtest::patience;
    pipeline.stageWaitLimit = qgtest::patience;
    // "Gone" matches first but names a browser outside the known set, so the run must go on to
    // "Work". Its note must not appear in the trace once a later rule has decided.
    pipeline.stages = {std::make_shared<RulesStage>(RuleSet({rule("Gone", RuleActionKind::open(target("opera"))),
                                                             rule("Work", RuleActionKind::open(target("firefox")))}),
                                                    std::set<std::string>{"firefox"})};
    auto decision = pipeline.route(request(), context());
    // ASSERT rather than EXPECT, since the lines below index the first entry and would read past
    // the end of an empty trace.
    ASSERT_EQ(decision.trace.size(), 1u);
    EXPECT_EQ(decision.trace[0].summary, "decided: rule “Work”");
    // The elapsed time differs on each run, so only its shape is checked: digits, a point, one
    // digit and the unit.
    EXPECT_TRUE(
        std::regex_match(decision.trace[0].line(), std::regex(R"(\[rules\] decided: rule “Work” \(\d+\.\d ms\))")))
        << decision.trace[0].line();
    EXPECT_EQ(decision.outcome.reasonStage(), "rules");
}

TEST(SessionStage, DecidesOnOneSignedInTargetElseRanks) {
    auto index = std::make_shared<SignalIndex>();
    // Here one strong session stands beside a weak one, and the strong one alone counts as signed
    // in, so chrome is decided. The next domain has two strong sessions, so nothing can be decided
    // and all three targets are ranked.
    index->domains["example.com"].sessions = {{target("chrome"), SessionLevel::strong},
                                              {target("firefox"), SessionLevel::weak}};
    index->domains["two.example"].sessions = {{target("chrome"), SessionLevel::strong},
                                              {target("firefox"), SessionLevel::strong},
                                              {target("safari"), SessionLevel::none}};
    // Indexing alone creates an entry without sessions. It must abstain with the same text as a
    // domain that has no entry at all.
    index->domains["empty.example"];
    SessionStage stage(index, psl());

    // The mixed-case host is lowercased and cut to its registrable domain, so docs.example.com
    // finds the signals stored under example.com.
    EXPECT_EQ(stage.evaluate(request("https://DOCS.Example.COM/x"), context()),
              StageResult::decided(RouteTarget::open(target("chrome")), Reason{"session", "signed in to example.com"}));
    // A strong session weighs 3.00, and a target at level none still gets 1.00 for having cookies.
    EXPECT_EQ(ranked(stage.evaluate(request("https://a.two.example/"), context())),
              (std::vector<std::string>{"chrome=3.00:signed in", "firefox=3.00:signed in", "safari=1.00:has cookies"}));
    EXPECT_EQ(stage.evaluate(request("https://empty.example/"), context()),
              StageResult::abstain("no session for empty.example"));
    EXPECT_EQ(stage.evaluate(request("https://unknown.example/"), context()),
              StageResult::abstain("no session for unknown.example"));
    // "com" is itself a public suffix, and the mailto and file URLs give no usable host, even
    // though the mail address contains a domain.
    for (auto url : {"https://com/", "mailto:a@b.example", "file:///tmp/x"})
        EXPECT_EQ(stage.evaluate(request(url), context()), StageResult::abstain("no registrable domain")) << url;
}

TEST(HistoryStage, SoleRecentVisitorDecidesElseWeightsByRecencyAndVisits) {
    auto index = std::make_shared<SignalIndex>();
    auto& soleRecent = index->domains["example.com"].history;
    // Measured against the 604800 seconds (7 days) given to the stage, chrome at 2 days is recent
    // and firefox at 10 days is not. Firefox's higher visit count does not matter for the
    // decision.
    soleRecent = {{target("chrome"), {now - 48h, 3}}, {target("firefox"), {now - 240h, 7}}};
    auto& bothRecent = index->domains["both.example"].history;
    // Chrome and edge both fall inside the 7 days, so there is no sole recent visitor and the
    // stage ranks. The weights fit 2 × (1 − age / 30 days), not below 0, plus visits / 50, at most
    // 1. Chrome gets 2 × 29/30 + 0.02 = 1.95. Edge gets about 1.997, which prints as 2.00 but
    // sorts after firefox's full 2.
    bothRecent = {{target("chrome"), {now - 24h, 1}},
                  {target("firefox"), {now - 15 * 24h, 100}},
                  {target("safari"), {now - 40 * 24h, 10}},
                  {target("edge"), {now - 1h, 0}}};
    // Both visits lie ahead of the clock and count as recent, so this domain is ranked too. The 60
    // visits exceed the 50 that earn the full visit point, while 0 visits leave only the 2 for
    // recency.
    index->domains["future.example"].history = {{target("chrome"), {now + 1000h, 60}},
                                                {target("firefox"), {now + 1h, 0}}};
    HistoryStage stage(index, psl(), 604800, true);

    EXPECT_EQ(stage.evaluate(request(), context()),
              StageResult::decided(RouteTarget::open(target("chrome")),
                                   Reason{"history", "only target that visited example.com recently (2 d ago)"}));
    // 15 days ago with 100 visits: 2 × 0.5 + 1 = 2.0; older than 30 days with 10 visits: 0.2.
    EXPECT_EQ(ranked(stage.evaluate(request("https://both.example/"), context())),
              (std::vector<std::string>{"firefox=2.00:visited 15 d ago", "edge=2.00:visited 1 h ago",
                                        "chrome=1.95:visited 1 d ago", "safari=0.20:visited 40 d ago"}));
    // A visit dated in the future counts as now: the weight stays at its maximum of 3.
    auto future = std::get<StageResult::Ranked>(stage.evaluate(request("https://future.example/"), context()).value);
    ASSERT_EQ(future.candidates.size(), 2u);
    EXPECT_EQ(future.candidates[0].target, target("chrome"));
    EXPECT_DOUBLE_EQ(future.candidates[0].weight, 3.0);
    EXPECT_EQ(future.candidates[0].reasons[0].detail, "visited 0 min ago");
    EXPECT_DOUBLE_EQ(future.candidates[1].weight, 2.0);

    // With the last argument false the stage ranks even where one target is the sole recent
    // visitor. Chrome gets 2 × 28/30 + 3/50 = 1.93 and firefox 2 × 20/30 + 7/50 = 1.47.
    HistoryStage ranking(index, psl(), 604800, false);
    EXPECT_EQ(ranked(ranking.evaluate(request(), context())),
              (std::vector<std::string>{"chrome=1.93:visited 2 d ago", "firefox=1.47:visited 10 d ago"}));
    EXPECT_EQ(stage.evaluate(request("https://unknown.example/"), context()),
              StageResult::abstain("no history for unknown.example"));
    EXPECT_EQ(stage.evaluate(request("http://localhost/"), context()), StageResult::abstain("no registrable domain"));
}

TEST(HistoryStage, AgeTexts) {
    // Each unit is rounded down and the switch comes exactly at 3600 and 86400 seconds: 90000 s is
    // 25 hours and reads as one day. A negative age is a time in the future and is clamped to
    // zero.
    const std::vector<std::pair<std::chrono::seconds, std::string>> cases = {
        {0s, "0 min ago"},    {59s, "0 min ago"},  {3599s, "59 min ago"}, {3600s, "1 h ago"},
        {86399s, "23 h ago"}, {86400s, "1 d ago"}, {90000s, "1 d ago"},   {-5000s, "0 min ago"},
    };
    for (const auto& [age, text] : cases) EXPECT_EQ(HistoryStage::ago(now - age, now), text) << age.count();
}

TEST(ContextStage, FrontmostThenLastUsedBrowser) {
    // The two chrome profiles are kept apart by firefox on purpose: both must be found and come
    // out together, in their given order.
    ContextStage stage({target("chrome", "Default"), target("firefox"), target("chrome", "Work")});
    struct Case {
        std::optional<std::string> frontmost, lastUsed;
        std::vector<std::string> expected;
    };
    // The context names a browser without a profile, so each of its profiles gets the weight, 0.50
    // for frontmost and 0.30 for last used. A browser that is both is listed once, as frontmost.
    // One that is not among the stage's targets, such as opera, adds nothing and does not block
    // the last used one.
    const std::vector<Case> cases = {
        {"chrome",
         "firefox",
         {"chrome / Default=0.50:frontmost browser", "chrome / Work=0.50:frontmost browser",
          "firefox=0.30:last used browser"}},
        {"chrome", "chrome", {"chrome / Default=0.50:frontmost browser", "chrome / Work=0.50:frontmost browser"}},
        {std::nullopt, "firefox", {"firefox=0.30:last used browser"}},
        {"opera", "firefox", {"firefox=0.30:last used browser"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ranked(stage.evaluate(request(), context(c.frontmost, c.lastUsed))), c.expected);
    EXPECT_EQ(stage.evaluate(request(), context("opera")), StageResult::abstain("no browser context"));
    EXPECT_EQ(stage.evaluate(request(), context()), StageResult::abstain("no browser context"));
}

// A profile that is not running is not the frontmost browser, whatever runs beside it.
TEST(ContextStage, OnlyRunningProfilesAreTheFrontmostBrowser) {
    ContextStage stage({target("firefox", "default"), target("firefox", "work"), target("chrome")});
    struct Case {
        std::optional<std::set<std::string>> running;
        std::vector<std::string> expected;
    };
    // With a set, only the firefox profiles named in it count as frontmost; chrome, the last used
    // browser, keeps its place although the set does not name it. Without a set, nothing is ruled
    // out and both profiles count.
    const std::vector<Case> cases = {
        {std::set<std::string>{"work"}, {"firefox / work=0.50:frontmost browser", "chrome=0.30:last used browser"}},
        {std::nullopt,
         {"firefox / default=0.50:frontmost browser", "firefox / work=0.50:frontmost browser",
          "chrome=0.30:last used browser"}},
    };
    for (const auto& c : cases) {
        // This local hides the file-level timestamp inside the loop; context() still uses the
        // timestamp.
        RoutingContext now = context("firefox", "chrome");
        now.runningProfiles = c.running;
        EXPECT_EQ(ranked(stage.evaluate(request(), now)), c.expected);
    }
}

TEST(FocusStage, DecidesRanksOrAbstains) {
    const std::set<std::string> known = {"firefox"};
    const Reason reason{"focus", "Focus filter"};
    // The flag in FocusDefault picks the outcome: true decides, false only ranks. An unknown
    // browser abstains before the flag matters, as opera shows with true.
    EXPECT_EQ(FocusStage(std::nullopt, known).evaluate(request(), context()), StageResult::abstain("no Focus filter"));
    EXPECT_EQ(FocusStage(FocusDefault{target("opera"), true}, known).evaluate(request(), context()),
              StageResult::abstain("Focus filter browser opera is unknown"));
    EXPECT_EQ(FocusStage(FocusDefault{target("firefox", "w"), true}, known).evaluate(request(), context()),
              StageResult::decided(RouteTarget::open(target("firefox", "w")), reason));
    // The weight of 100 lies far above the 3.00 that the session and history tests reach, so the
    // filter's browser leads even when it does not decide.
    EXPECT_EQ(FocusStage(FocusDefault{target("firefox"), false}, known).evaluate(request(), context()),
              StageResult::ranked({Candidate{target("firefox"), 100.0, {reason}}}));
    EXPECT_EQ(AppLinkStage({}).evaluate(request(), context()), StageResult::abstain("no app link"));
}

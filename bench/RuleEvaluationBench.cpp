#include "LinkPrep/URLRewriter.hpp"
#include "Pipeline/RulesStage.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "Rules/RuleSet.hpp"
#include "Support/Regex.hpp"

#include <benchmark/benchmark.h>

using namespace qg;

namespace {

// `count` rules of seven kinds (or of one kind only), none of which matches the
// link, so every rule is tried.
RuleSet mixedRules(int onlyKind = -1, int count = 1000) {
    std::vector<Rule> rules;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        Matcher match;
        switch (onlyKind < 0 ? i % 7 : onlyKind) {
        case 0: match = Matcher::host("site" + n + ".example.org"); break;
        case 1: match = Matcher::host("*.corp" + n + ".example"); break;
        case 2: match = Matcher::host("app?" + n + "*.example.net"); break;
        case 3:
            match = i % 2 ? Matcher::hostRegex("^(www\\.)?shop" + n + "\\.(com|net)$")
                          : Matcher::urlRegex("https://[^/]+/tickets/" + n + "(/|$)");
            break;
        case 4: match = Matcher::query("campaign" + n, "spring"); break;
        case 5: match = Matcher::sourceApp("com.example.chat" + n); break;
        default:
            match =
                Matcher::timeWindow(TimeWindow(std::vector<int64_t>{6, 7}, std::to_string(i % 24) + ":00", "23:30"));
            break;
        }
        rules.emplace_back("R" + n, "rule " + n, true, std::move(match),
                           RuleAction(RuleActionKind::open(BrowserTarget{"browser" + std::to_string(i % 5)})));
    }
    return RuleSet(std::move(rules));
}

const Timestamp wednesdayNoon = *Time::parseISO8601("2026-03-04T12:00:00+01:00");

}  // namespace

// What the rules stage does for one link: try every active rule in order.
static void BM_RulesAgainstOneLink(benchmark::State& state) {
    RuleSet set = mixedRules(int(state.range(0)));
    LinkRequest request{*URL::parse("https://www.news.example.com/articles/2026/03/story?id=42&utm_source=feed"),
                        std::string("com.example.mail"), std::string("Inbox — Mail"), wednesdayNoon};
    RoutingContext context{{}, {}, {}, wednesdayNoon, Calendar{"Europe/Berlin"}};
    for (auto _ : state) {
        RuleEvaluator::Subject subject(request, context);
        const Rule* found = nullptr;
        for (const auto& rule : set.rules)
            if (rule.isActive(context.now) && subject.matches(rule.match)) {
                found = &rule;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}
// Argument -1: the mixed set; 0 to 6: host, domain, glob, regular expression, query, source app, time window only.
BENCHMARK(BM_RulesAgainstOneLink)
    ->DenseRange(-1, 6)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The same through the one-call form, which takes the link apart for every rule.
static void BM_RulesOneCallEach(benchmark::State& state) {
    RuleSet set = mixedRules();
    LinkRequest request{*URL::parse("https://www.news.example.com/articles/2026/03/story?id=42&utm_source=feed"),
                        std::string("com.example.mail"), std::string("Inbox — Mail"), wednesdayNoon};
    RoutingContext context{{}, {}, {}, wednesdayNoon, Calendar{"Europe/Berlin"}};
    for (auto _ : state) {
        bool any = false;
        for (const auto& rule : set.rules) any = any || RuleEvaluator::matches(rule.match, request, context);
        benchmark::DoNotOptimize(any);
    }
}
BENCHMARK(BM_RulesOneCallEach)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The rules stage itself over `count` rules of one kind: 3 regular expressions
// (half of them on the host, half on the whole link), 0 exact hosts.
static void rulesStage(benchmark::State& state, int kind) {
    RulesStage stage(mixedRules(kind, int(state.range(0))), {"browser0", "browser1", "browser2", "browser3"});
    LinkRequest request{*URL::parse("https://www.news.example.com/articles/2026/03/story?id=42&utm_source=feed"),
                        std::string("com.example.mail"), std::string("Inbox — Mail"), wednesdayNoon};
    RoutingContext context{{}, {}, {}, wednesdayNoon, Calendar{"Europe/Berlin"}};
    for (auto _ : state) benchmark::DoNotOptimize(stage.evaluate(request, context));
}
static void BM_RegexRulesStage(benchmark::State& state) { rulesStage(state, 3); }
BENCHMARK(BM_RegexRulesStage)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(2100)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Exact hosts; the reference is bench/exact-host-reference.js (run by bench/exact-host-reference.sh).
static void BM_ExactHostRulesStage(benchmark::State& state) { rulesStage(state, 0); }
BENCHMARK(BM_ExactHostRulesStage)->Arg(1000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with the link parsed in every evaluation, as the reference script does.
static void BM_ExactHostRulesStageWithParse(benchmark::State& state) {
    RulesStage stage(mixedRules(0, int(state.range(0))), {"browser0"});
    const std::string text = "https://www.news.example.com/articles/2026/03/story?id=42&utm_source=feed";
    RoutingContext context{{}, {}, {}, wednesdayNoon, Calendar{"Europe/Berlin"}};
    for (auto _ : state) {
        LinkRequest request{*URL::parse(text), std::nullopt, std::nullopt, wednesdayNoon};
        benchmark::DoNotOptimize(stage.evaluate(request, context));
    }
}
BENCHMARK(BM_ExactHostRulesStageWithParse)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

namespace {

// `count` rewrite rules, one pattern each, none of which rewrites the link: half find
// their link by a regular expression and move its host, half find it by host (the
// link's own) and rewrite it by a regular expression.
RuleSet rewriteRules(int count) {
    std::vector<Rule> rules;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        Matcher match =
            i % 2 ? Matcher::host("www.news.example.com") : Matcher::urlRegex("https://[^/]+/tickets/" + n + "(/|$)");
        URLRewrite rewrite = i % 2 ? URLRewrite::regex("^https://www\\.news\\.example\\.com/legacy/" + n + "/(.*)$",
                                                       "https://news.example.com/$1")
                                   : URLRewrite::host("tickets" + n + ".example.org");
        rules.emplace_back("W" + n, "rewrite " + n, true, std::move(match),
                           RuleAction(RuleActionKind::rewrite(std::move(rewrite))));
    }
    return RuleSet(std::move(rules));
}

const LinkRequest rewriteRequest{*URL::parse("https://www.news.example.com/articles/2026/03/story?id=42"),
                                 std::string("com.example.mail"), std::nullopt, wednesdayNoon};

}  // namespace

// The rewrite step of a link's preparation over `count` rewrite rules, through the
// patterns the rule set compiled.
static void BM_RewriteRules(benchmark::State& state) {
    CompiledRuleSet rules(rewriteRules(int(state.range(0))));
    RoutingContext context{{}, {}, {}, wednesdayNoon, Calendar{"Europe/Berlin"}};
    for (auto _ : state) benchmark::DoNotOptimize(URLRewriter::apply(rules, rewriteRequest, context));
}

// The same as the rewrite step was made before: each rule's condition tested through the
// one-call form and each pattern looked up by its text in the process-wide cache of
// compiled patterns (2,048 entries, emptied when full), as a reference.
static void BM_RewriteRulesThroughPatternCache(benchmark::State& state) {
    RuleSet rules = rewriteRules(int(state.range(0)));
    RoutingContext context{{}, {}, {}, wednesdayNoon, Calendar{"Europe/Berlin"}};
    const Regex::Options options{.caseInsensitive = true};
    for (auto _ : state) {
        LinkRequest working = rewriteRequest;
        for (const auto& rule : rules.rules) {
            auto* action = std::get_if<RuleActionKind::Rewrite>(&rule.action.kind.value);
            if (!rule.isActive(context.now) || !RuleEvaluator::matches(rule.match, working, context)) continue;
            std::optional<URL> rewritten;
            if (auto* regex = std::get_if<URLRewrite::Regex>(&action->rewrite.value)) {
                const auto& text = working.url.absoluteString();
                if (Regex::isValid(regex->pattern, options) && Regex::search(regex->pattern, text, options))
                    if (auto replaced = Regex::replaceAll(regex->pattern, text, regex->replacement, options))
                        rewritten = URL::parse(*replaced);
            } else {
                rewritten = action->rewrite.apply(working.url);
            }
            if (rewritten && *rewritten != working.url) working.url = *rewritten;
        }
        benchmark::DoNotOptimize(working);
    }
}

// Both over counts on either side of the cache's size (run with
// --benchmark_enable_random_interleaving=true to take their rounds in turn).
static void rewriteCounts(benchmark::internal::Benchmark* bench) {
    for (int count : {1000, 2000, 2048, 2049, 2100, 3000, 4000}) bench->Arg(count);
    bench->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_RewriteRulesThroughPatternCache)->Apply(rewriteCounts);
BENCHMARK(BM_RewriteRules)->Apply(rewriteCounts);

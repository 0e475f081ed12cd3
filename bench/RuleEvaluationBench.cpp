#include "Pipeline/RulesStage.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "Rules/RuleSet.hpp"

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

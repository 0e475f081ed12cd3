#include "LinkPrep/AppLinks.hpp"
#include "LinkPrep/LinkPreparation.hpp"
#include "LinkPrep/RedirectUnwrapper.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Settings/AppSettings.hpp"

#include <benchmark/benchmark.h>

using namespace qg;

namespace {
// A search redirector inside mail link protection around a tracked http page.
URL wrappedLink() {
    std::string page = "http://news.example/story/2026/12/14/title?id=7&utm_source=mail&utm_medium=email";
    std::string google = "https://www.google.com/url?sa=t&source=web&q=" + Percent::encode(page);
    return *URL::parse("https://eur01.safelinks.protection.outlook.com/?url=" + Percent::encode(google) +
                       "&data=05%7C01%7Cuser%40example.com&sdata=abc&reserved=0");
}

Rule rewriteRule(std::string name, Matcher match, URLRewrite rewrite) {
    return Rule(name, name, true, std::move(match), RuleAction(RuleActionKind::rewrite(std::move(rewrite))));
}
}  // namespace

// Removing two nested wrappers.
static void BM_UnwrapTwoWrappers(benchmark::State& state) {
    auto link = wrappedLink();
    for (auto _ : state) benchmark::DoNotOptimize(RedirectUnwrapper::unwrap(link));
}
BENCHMARK(BM_UnwrapTwoWrappers)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole preparation without network: two wrappers, three rewrite rules (one
// applies, by regular expression), the https upgrade with two exceptions.
static void BM_PrepareWrappedLink(benchmark::State& state) {
    AppSettings settings;
    settings.forceHTTPS = true;
    settings.forceHTTPSExceptions = {"*.corp.example", "intranet"};
    CompiledRuleSet rules(
        RuleSet({rewriteRule("mobile", Matcher::host("m.example.org"), URLRewrite::host("example.org")),
                 rewriteRule("amp", Matcher::urlRegex("/amp/"), URLRewrite::regex("/amp/", "/")),
                 rewriteRule("story", Matcher::host("news.example"), URLRewrite::regex("/story/", "/s/"))}));
    LinkRequest request{wrappedLink(), std::string("org.mozilla.thunderbird"), std::nullopt, {}};
    RoutingContext context;
    for (auto _ : state) benchmark::DoNotOptimize(LinkPreparation::prepare(request, context, settings, rules, nullptr));
}
BENCHMARK(BM_PrepareWrappedLink)->Repetitions(5)->ReportAggregatesOnly(true);

// An app-link lookup for a link no row takes, every application installed.
static void BM_AppLinksNoMatch(benchmark::State& state) {
    auto link = *URL::parse("https://example.com/some/page?x=1");
    const auto& ids = AppLinks::allBundleIDs();
    std::set<std::string> installed(ids.begin(), ids.end());
    for (auto _ : state) benchmark::DoNotOptimize(AppLinks::match(link, installed, {}));
}
BENCHMARK(BM_AppLinksNoMatch)->Repetitions(5)->ReportAggregatesOnly(true);

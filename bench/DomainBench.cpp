#include "Domain/PublicSuffixList.hpp"
#include "LinkPrep/TrackingParameters.hpp"
#include "Safety/LinkSafety.hpp"

#include <benchmark/benchmark.h>

#ifdef QG_HAVE_LIBPSL
#include <libpsl.h>
#endif

#include <string>
#include <vector>

using namespace qg;

namespace {

// Ordinary hosts, deep hosts, wildcard and exception rules, private-section rules,
// an address, an unknown top-level domain, a Unicode rule in either form.
const std::vector<std::string>& hosts() {
    static const std::vector<std::string> list{
        "www.example.com",
        "a.b.example.co.uk",
        "news.bbc.co.uk",
        "foo.blogspot.com",
        "test.k12.ak.us",
        "a.b.c.kobe.jp",
        "www.city.kobe.jp",
        "192.168.1.10",
        "localhost",
        "example.unknowntld",
        "shop.example.com.au",
        "mail.google.com",
        "a.b.c.d.e.f.example.org",
        "www.食狮.公司.cn",
        "static.cdn.github.io",
        "docs.python.org",
        "www.xn--85x722f.xn--55qx5d.cn",
    };
    return list;
}

void perHost(benchmark::State& state) {
    state.counters["per_host"] = benchmark::Counter(
        double(hosts().size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_RegistrableDomain(benchmark::State& state) {
    const auto& list = PublicSuffixList::shared();
    for (auto _ : state)
        for (const auto& host : hosts()) benchmark::DoNotOptimize(list.registrableDomain(host));
    perHost(state);
}
BENCHMARK(BM_RegistrableDomain)->Repetitions(5)->ReportAggregatesOnly(true);

#ifdef QG_HAVE_LIBPSL
// libpsl on the same list file.
static void BM_LibpslRegistrableDomain_SameFile(benchmark::State& state) {
    psl_ctx_t* psl = psl_load_file("/usr/share/publicsuffix/public_suffix_list.dat");
    if (!psl) {
        state.SkipWithError("libpsl could not load the list");
        return;
    }
    for (auto _ : state)
        for (const auto& host : hosts()) benchmark::DoNotOptimize(psl_registrable_domain(psl, host.c_str()));
    perHost(state);
    psl_free(psl);
}
BENCHMARK(BM_LibpslRegistrableDomain_SameFile)->Repetitions(5)->ReportAggregatesOnly(true);

// libpsl with its own compiled-in list (its fastest form).
static void BM_LibpslRegistrableDomain_Builtin(benchmark::State& state) {
    const psl_ctx_t* psl = psl_builtin();
    if (!psl) {
        state.SkipWithError("libpsl has no built-in list");
        return;
    }
    for (auto _ : state)
        for (const auto& host : hosts()) benchmark::DoNotOptimize(psl_registrable_domain(psl, host.c_str()));
    perHost(state);
}
BENCHMARK(BM_LibpslRegistrableDomain_Builtin)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

// Parsing the built-in list (done once per process).
static void BM_ParsePublicSuffixList(benchmark::State& state) {
    std::string text;
    {
        FILE* f = std::fopen("/usr/share/publicsuffix/public_suffix_list.dat", "rb");
        if (!f) {
            state.SkipWithError("list file missing");
            return;
        }
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    for (auto _ : state) benchmark::DoNotOptimize(PublicSuffixList(text));
}
BENCHMARK(BM_ParsePublicSuffixList)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The safety check of a typical tracked link (nothing found: every pattern runs to the end).
static void BM_InspectAllTypicalTrackedLink(benchmark::State& state) {
    auto url = *URL::parse(
        "https://www.example.com/articles/2024/05/how-to-plan-a-garden?utm_source=newsletter&utm_medium=email"
        "&utm_campaign=spring_2024&fbclid=IwAR2xQ9kLmN0pQrStUvWxYz&ref=home#comments");
    for (auto _ : state) benchmark::DoNotOptimize(LinkSafety::inspectAll(url));
}
BENCHMARK(BM_InspectAllTypicalTrackedLink)->Repetitions(5)->ReportAggregatesOnly(true);

// The same on an attack link with an internationalised look-alike host (most findings).
static void BM_InspectAllAttackLink(benchmark::State& state) {
    auto url = *URL::parse(
        "https://p%D0%B0ypal.com/login?next=%253Cscript%253Ealert(document.cookie)%253C/script%253E&x=%22%3E%3Csvg");
    for (auto _ : state) benchmark::DoNotOptimize(LinkSafety::inspectAll(url));
}
BENCHMARK(BM_InspectAllAttackLink)->Repetitions(5)->ReportAggregatesOnly(true);

// Tracking removal from a link with ten parameters, six of them tracking.
static void BM_CleanTenParameters(benchmark::State& state) {
    auto url = *URL::parse(
        "https://shop.example.com/p/12345?utm_source=news&id=12345&utm_medium=email&color=blue&fbclid=abc123"
        "&size=m&gclid=xyz&utm_campaign=sale&ref=home&_ga=2.1234#reviews");
    for (auto _ : state) benchmark::DoNotOptimize(TrackingParameters::clean(url));
}
BENCHMARK(BM_CleanTenParameters)->Repetitions(5)->ReportAggregatesOnly(true);

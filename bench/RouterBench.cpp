#include "NullRunner.hpp"
#include "Routing/Router.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

using namespace qg;
using qgbench::NullRunner;
namespace fs = std::filesystem;

namespace {

BrowserCatalog catalog() {
    std::vector<CatalogBrowser> browsers;
    for (const char* id : {"chromium", "firefox-esr", "surf"})
        browsers.push_back({BrowserDefinition(id, id,
                                              id == std::string("chromium")      ? BrowserFamily::chromium
                                              : id == std::string("firefox-esr") ? BrowserFamily::firefox
                                                                                 : BrowserFamily::other,
                                              std::string("/usr/bin/") + id, std::nullopt, false, {}),
                            {}});
    return BrowserCatalog(browsers);
}

// `count` rules of mixed kinds (a quarter of them regular expressions), none of which
// matches until the last one.
RuleSet rules(int count = 1000) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count - 1; ++i) {
        nlohmann::json match;
        switch (i % 4) {
        case 0: match = {{"host", "*.site" + std::to_string(i) + ".example"}}; break;
        case 1: match = {{"urlRegex", "^https://r" + std::to_string(i) + "\\.example/"}}; break;
        case 2: match = {{"all", {{{"host", "h" + std::to_string(i) + ".example"}}, {{"pathPrefix", "/p"}}}}}; break;
        default: match = {{"query", {{"key", "k" + std::to_string(i)}}}}; break;
        }
        list.push_back({{"id", "R" + std::to_string(i)},
                        {"name", "rule"},
                        {"enabled", true},
                        {"match", match},
                        {"action", {{"open", {{"browser", "surf"}}}}}});
    }
    list.push_back({{"id", "HIT"},
                    {"name", "hit"},
                    {"enabled", true},
                    {"match", {{"host", "*.target.example"}}},
                    {"action", {{"open", {{"browser", "firefox-esr"}}}}}});
    return nlohmann::json{{"version", 1}, {"rules", list}}.get<RuleSet>();
}

// A stage handed to a worker as every stage was before fast ones ran inline.
class Pooled : public PipelineStage {
  public:
    explicit Pooled(StagePtr stage) : stage_(std::move(stage)) {}
    std::string id() const override { return stage_->id(); }
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override {
        return stage_->evaluate(request, context);
    }

  private:
    StagePtr stage_;
};

std::chrono::nanoseconds processTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::shared_ptr<const SignalIndex> index() {
    auto index = std::make_shared<SignalIndex>();
    auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 10000; ++i) {
        DomainSignals signals;
        signals.sessions[BrowserTarget{"chromium"}] = SessionLevel::strong;
        signals.history[BrowserTarget{"firefox-esr"}] = HistoryStat{now, i};
        index->domains.emplace("domain" + std::to_string(i) + ".example", std::move(signals));
    }
    return index;
}

// A new folder under `parent` (/tmp by default).
fs::path temporaryFolder(const fs::path& parent = "/tmp") {
    std::string pattern = (parent / "qg-router-bench-XXXXXX").string();
    return mkdtemp(pattern.data());
}

// A folder whose files reach no disk: the same work without the cost of the syncs.
fs::path memoryFolder() { return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::path("/tmp"); }

std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A router over `count` rules, the catalog and the index, with a decision log in a
// folder of its own that goes with it.
struct BenchRouter {
    explicit BenchRouter(int count, const fs::path& parent = "/tmp")
        : ruleSet(rules(count)), dir{temporaryFolder(parent)},
          log(std::make_shared<DecisionLog>(dir.path / "log.json", 3650, true)),
          router(RouterState{catalog(), ruleSet, index(), AppSettings{}, {}}, log, std::make_shared<NullRunner>(),
                 nullptr, std::make_shared<RulesStore>(dir.path / "rules.json", ruleSet)) {}
    // Removed after the router and the log are gone: a log writes its last changes as it closes.
    struct Folder {
        fs::path path;
        ~Folder() { fs::remove_all(path); }
    };
    RuleSet ruleSet;
    Folder dir;
    std::shared_ptr<DecisionLog> log;
    Router router;
};

// A log of 5,000 links opened by rule.
void fillLog(DecisionLog& log) {
    for (int i = 0; i < 5000; ++i) {
        auto id =
            log.record(LinkRequest{*URL::parse("https://old" + std::to_string(i) + ".example/page?x=1"),
                                   std::string("org.example.mail"), std::nullopt, std::chrono::system_clock::now()});
        log.update(id, {.status = DecisionStatus::routed,
                        .target = BrowserTarget{"chromium"},
                        .reason = "rule",
                        .trace = {"[rules] decided: rule “x” (0.1 ms)"},
                        .ruleID = "R1"});
    }
    log.flush();
}

}  // namespace

// One link that a rule decides: preparation, tracking removal, the pipeline, the
// launch plan and two whole rewrites of a log that holds 5,000 entries (and the
// 200 each repetition adds).
static void BM_RouterHandleRuleDecided(benchmark::State& state) {
    BenchRouter bench(int(state.range(0)));
    fillLog(*bench.log);
    RoutingContext context{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
    auto url = *URL::parse("https://www.target.example/article?id=7&utm_source=news");
    for (auto _ : state) {
        auto result = bench.router.handle(
            LinkRequest{url, std::string("org.example.mail"), std::nullopt, std::chrono::system_clock::now()}, context,
            false, ClickOverride::none());
        if (!result.opened()) state.SkipWithError("the rule did not decide");
    }
}
BENCHMARK(BM_RouterHandleRuleDecided)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The pipeline the router decides with, as a caller gets it.
static void BM_RouterPipeline(benchmark::State& state) {
    BenchRouter bench(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bench.router.pipeline());
}
BENCHMARK(BM_RouterPipeline)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The rules stage on a link of `range(0)` kilobytes (a long query) whose host the last
// of 1,000 rules names; "decided" is 1 when that rule decided within the stage's limit.
static void BM_RulesStageLongLink(benchmark::State& state) {
    BenchRouter bench(1000);
    auto pipeline = bench.router.pipeline();
    pipeline.stages.resize(1);  // the rules stage
    std::string text = "https://www.target.example/article?q=";
    text.append(size_t(state.range(0)) * 1024, 'a');
    LinkRequest request{*URL::parse(text), std::string("org.example.mail"), std::nullopt,
                        std::chrono::system_clock::now()};
    RoutingContext context{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
    bool decided = true;
    for (auto _ : state) {
        auto decision = pipeline.route(request, context);
        decided = decided && decision.outcome.asRoute() != nullptr;
    }
    state.counters["decided"] = decided ? 1 : 0;
}
BENCHMARK(BM_RulesStageLongLink)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(5);

// The decision of a link a rule decides (the last of `range(0)` rules), with the rules,
// session and history stages over a 10,000-domain index: each iteration one decision with
// every stage on a worker, as before, then one with the fast stages inline. Counters are
// the medians of the process's processor time (every thread's) and the wall time, in µs.
static void BM_DecisionSideBySide(benchmark::State& state) {
    BenchRouter bench(int(state.range(0)));
    const Pipeline inlined = bench.router.pipeline();
    Pipeline pooled = inlined;
    for (auto& stage : pooled.stages) stage = std::make_shared<Pooled>(stage);
    LinkRequest request{*URL::parse("https://www.target.example/article?id=7"), std::string("org.example.mail"),
                        std::nullopt, std::chrono::system_clock::now()};
    RoutingContext context{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
    std::vector<double> cpu[2], wall[2];
    bool decided = true;
    for (auto _ : state) {
        for (int variant = 0; variant < 2; ++variant) {
            const auto startCPU = processTime();
            const auto start = std::chrono::steady_clock::now();
            auto decision = (variant == 0 ? pooled : inlined).route(request, context);
            wall[variant].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            cpu[variant].push_back(std::chrono::duration<double, std::micro>(processTime() - startCPU).count());
            decided = decided && decision.outcome.asRoute() != nullptr;
        }
    }
    if (!decided) state.SkipWithError("the rule did not decide");
    state.counters["pooled_cpu_us"] = median(cpu[0]);
    state.counters["inline_cpu_us"] = median(cpu[1]);
    state.counters["pooled_wall_us"] = median(wall[0]);
    state.counters["inline_wall_us"] = median(wall[1]);
}
BENCHMARK(BM_DecisionSideBySide)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(400);

// The whole handling of a link a rule decides, as in BM_RouterHandleRuleDecided, timed
// by the processor time of every thread of the process.
BENCHMARK(BM_RouterHandleRuleDecided)
    ->Name("BM_RouterHandleRuleDecided/ProcessCPU")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime();

// The processor time of one link a rule decides (the last of `range(0)` rules), with a
// log of 5,000 links, its folder on disk (range(1) = 1) or in memory (0, where a sync
// writes nothing). Counters, in µs: the caller's own time per link (median), the whole
// process's per link (every thread: the log's writer too, up to the file holding the
// last link), the part of it the threads other than the caller's spent (per link), and
// the wall time per link (median). Goal, with 1,000 rules: the whole process's time
// (process_cpu_us) within 100 µs a link.
static void BM_RouterHandleCPU(benchmark::State& state) {
    BenchRouter bench(int(state.range(0)), state.range(1) ? fs::path("/tmp") : memoryFolder());
    fillLog(*bench.log);
    RoutingContext context{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
    auto url = *URL::parse("https://www.target.example/article?id=7&utm_source=news");
    std::vector<double> caller, wall;
    bool decided = true;
    const auto startProcess = processTime();
    const auto startCallingThread = threadTime();
    for (auto _ : state) {
        const auto startThread = threadTime();
        const auto start = std::chrono::steady_clock::now();
        auto result = bench.router.handle(
            LinkRequest{url, std::string("org.example.mail"), std::nullopt, std::chrono::system_clock::now()}, context,
            false, ClickOverride::none());
        wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        caller.push_back(std::chrono::duration<double, std::micro>(threadTime() - startThread).count());
        decided = decided && result.opened();
    }
    bench.log->flush();
    const double links = double(state.iterations());
    if (!decided) state.SkipWithError("the rule did not decide");
    state.counters["caller_cpu_us"] = median(caller);
    const double process = std::chrono::duration<double, std::micro>(processTime() - startProcess).count() / links;
    const double callingThread =
        std::chrono::duration<double, std::micro>(threadTime() - startCallingThread).count() / links;
    state.counters["process_cpu_us"] = process;
    state.counters["other_threads_cpu_us"] = process - callingThread;
    state.counters["wall_us"] = median(wall);
}
BENCHMARK(BM_RouterHandleCPU)
    ->ArgsProduct({{1, 1000, 10000}, {1, 0}})
    ->ArgNames({"rules", "disk"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

// The floor under the link's path: what appending one note line of 400 bytes to a file
// and waiting for it to be on disk (fdatasync) costs the caller's thread, as the note of
// openings is written before every launch (the file is emptied every 20 lines, as the
// log's writer empties it). Counter: the caller's processor time per line (median, µs).
static void BM_NoteLineSync(benchmark::State& state) {
    const fs::path dir = temporaryFolder(state.range(0) ? fs::path("/tmp") : memoryFolder());
    const fs::path file = dir / "note";
    const std::string line = std::string(399, 'x') + "\n";
    std::vector<double> caller;
    int count = 0;
    for (auto _ : state) {
        if (count++ % 20 == 0) ::truncate(file.c_str(), 0);
        const auto start = threadTime();
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fdatasync(fd) == 0;
        if (fd >= 0) ::close(fd);
        caller.push_back(std::chrono::duration<double, std::micro>(threadTime() - start).count());
        if (!written) state.SkipWithError("the note could not be written");
    }
    fs::remove_all(dir);
    state.counters["caller_cpu_us"] = median(caller);
}
BENCHMARK(BM_NoteLineSync)->Arg(1)->Arg(0)->ArgName("disk")->Unit(benchmark::kMicrosecond)->Iterations(300);

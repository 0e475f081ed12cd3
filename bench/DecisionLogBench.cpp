#include "Log/DecisionLog.hpp"
#include "Support/AtomicFile.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <filesystem>

using namespace qg;
namespace fs = std::filesystem;

namespace {
const std::vector<std::string> trace = {
    "[rules] abstained: no rule matched (0.1 ms)", "[session] abstained: no session for example.com (0.0 ms)",
    "[history] ranked 2 candidate(s) (0.0 ms)", "[context] ranked 1 candidate(s) (0.0 ms)"};

// A log file of `count` completed entries with sources, targets, reasons and traces.
void writeLog(const fs::path& file, int count) {
    auto now = std::chrono::system_clock::now();
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        LogEntry e{UUID::random(), *URL::parse("https://www.example.com/articles/" + std::to_string(i) + "?ref=feed")};
        e.sourceApp = "org.example.Chat";
        e.sourceWindow = "general - Acme - Slack";
        e.receivedAt = now - std::chrono::seconds(count - i);
        e.status = DecisionStatus::routed;
        e.target = BrowserTarget{"org.mozilla.firefox", "work"};
        e.reason = "rule “Docs”";
        e.trace = trace;
        e.ruleID = "5C3A2B1D-0000-4000-8000-000000000001";
        entries.push_back(e);
    }
    AtomicFile::write(file, entries.dump());
}
}  // namespace

// Records and completes one link in a log that already holds 5,000 entries (or
// `range(0)`); with `flush`, also waits until the file holds the change.
static void recordAndComplete(benchmark::State& state, bool flush) {
    auto folder = fs::temp_directory_path() / ("qg-log-bench-" + UUID::random().text());
    auto file = folder / "log.json";
    writeLog(file, state.range(0) ? int(state.range(0)) : 5000);
    DecisionLog log(file, 30, true);
    log.flush();  // loaded
    for (auto _ : state) {
        auto id = log.record({*URL::parse("https://docs.example.org/page"), "org.example.Chat", std::nullopt,
                              std::chrono::system_clock::now()});
        log.update(id, {.status = DecisionStatus::routed,
                        .target = BrowserTarget{"org.mozilla.firefox"},
                        .reason = "rule “Docs”",
                        .trace = trace});
        if (flush) log.flush();
    }
    if (log.lastError()) state.SkipWithError(log.lastError()->c_str());
    fs::remove_all(folder);
}

// What the router waits for.
static void BM_RecordAndCompleteIn5000(benchmark::State& state) { recordAndComplete(state, false); }
BENCHMARK(BM_RecordAndCompleteIn5000)
    ->Arg(0)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Until the file on disk holds the completed entry.
static void BM_RecordCompleteAndFlushIn5000(benchmark::State& state) { recordAndComplete(state, true); }
BENCHMARK(BM_RecordCompleteAndFlushIn5000)
    ->Arg(0)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

namespace {
size_t heapInUse() {
    auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
}  // namespace

// A log of `range(0)` entries: the first link's entry is updated (found by its id), and
// the memory the loaded log holds is compared with the size of its file.
static void BM_UpdateOldestIn(benchmark::State& state) {
    auto folder = fs::temp_directory_path() / ("qg-log-bench-" + UUID::random().text());
    auto file = folder / "log.json";
    const int count = int(state.range(0));
    writeLog(file, count);
    const double encoded = double(fs::file_size(file));
    const size_t before = heapInUse();
    {
        DecisionLog log(file, 30, true);
        log.flush();  // loaded
        const double held = double(heapInUse() - before);
        auto oldest = log.recent(size_t(count)).back().id;
        for (auto _ : state) log.update(oldest, {.status = DecisionStatus::routed, .trace = {"again"}});
        state.counters["held_per_encoded"] = held / encoded;
        state.counters["bytes_per_entry"] = held / count;
        log.flush();
        if (log.lastError()) state.SkipWithError(log.lastError()->c_str());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_UpdateOldestIn)->Arg(100)->Arg(50000)->Unit(benchmark::kMicrosecond)->Iterations(200);

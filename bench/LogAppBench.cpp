// What one link costs the running application as its decision log grows: links are
// received one after another by the model (each routed before the next arrives) with
// "log.json" holding 0, 5,000 or 20,000 entries at start. The figure is the process's
// CPU time per link, every thread included (router, log writer, main thread), up to
// the moment the file holds the last change; the main thread sleeps while it waits.
#include "AppBenchParts.hpp"
#include "Support/AtomicFile.hpp"

#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

using namespace qg;
using namespace qgbench;
namespace fs = std::filesystem;

namespace {

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sleeps in the event loop (no spinning, which would count as CPU time) until the link is routed.
void receiveAndWait(AppModel& model, const URL& link) {
    QEventLoop loop;
    bool routed = false;
    auto connection = QObject::connect(&model.routing(), &RoutingHost::linkRouted, &loop, [&] {
        routed = true;
        loop.quit();
    });
    model.routing().receive({.url = link, .sourceApp = std::string("org.example.Mail")});
    if (!routed) loop.exec();  // it may have been routed before the loop ran
    QObject::disconnect(connection);
}

// Links of a host the rule routes, or (with `pick`) links no stage decides, which wait in a held queue.
void routeLinks(benchmark::State& state, bool pick) {
    const int logEntries = static_cast<int>(state.range(0));
    constexpr int links = 100;
    std::string pattern = (fs::temp_directory_path() / "qgbench-log-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    const fs::path data = folder / "data";
    writeDecidedLog(data / "log.json", logEntries);
    AtomicFile::write(data / "rules.json", R"({"version":1,"rules":[{"id":"R1","name":"Docs","enabled":true,
        "match":{"host":"docs.example.net"},"action":{"open":{"browser":"chromium"}}}]})");
    QuietWorkspace workspace;
    AppModel::Parts parts;
    parts.runner = std::make_shared<NullRunner>();
    parts.picker = std::make_unique<HeldPickerQueue>();
    parts.handlers = browserHandlers({"chromium", "firefox-esr"}, folder);
    {
        qgtest::addStandIns(parts);
        AppModel model(QuillgatePaths(data), workspace, std::move(parts));
        model.start();
        spinUntil([&] { return model.routing().initialIndexReady() && model.routing().pendingWork() == 0; });
        const std::string host = pick ? "https://news.example.net/a/" : "https://docs.example.net/a/";
        // An instance that has been running a while: the log's writer knows what a write costs.
        for (int i = 0; i < 10; ++i) receiveAndWait(model, *URL::parse(host + "warm-up"));
        model.routing().log()->flush();

        std::vector<double> cpu, wall;  // per link, of each round of links
        for (auto _ : state) {
            const double cpuStart = processSeconds();
            const auto wallStart = std::chrono::steady_clock::now();
            for (int i = 0; i < links; ++i) receiveAndWait(model, *URL::parse(host + std::to_string(i)));
            model.routing().log()->flush();
            const double seconds = processSeconds() - cpuStart;
            cpu.push_back(seconds * 1000.0 / links);
            wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() *
                           1000.0 / links);
            state.SetIterationTime(seconds / links);
        }
        // The median and the least of the rounds: on a busy machine the least is the steadiest figure.
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        state.counters["cpu_ms_per_link"] = median(cpu);
        state.counters["cpu_ms_per_link_min"] = *std::min_element(cpu.begin(), cpu.end());
        state.counters["wall_ms_per_link"] = median(wall);
    }
    fs::remove_all(folder);
}

void BM_RoutedLinks(benchmark::State& state) { routeLinks(state, false); }
void BM_PickerLinks(benchmark::State& state) { routeLinks(state, true); }
BENCHMARK(BM_RoutedLinks)->Arg(0)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PickerLinks)->Arg(0)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) { return qgbench::runAppBenchmarks(argc, argv); }

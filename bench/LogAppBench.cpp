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

// Links of a host the rule routes, or (with `pick`) links no stage decides, which wait in a held queue.
void routeLinks(benchmark::State& state, bool pick) {
    const int logEntries = static_cast<int>(state.range(0));
    constexpr int links = 100;
    const fs::path folder = routingFolder("qgbench-log", logEntries);
    QuietWorkspace workspace;
    {
        AppModel model(QuillgatePaths(folder / "data"), workspace, routingParts(folder));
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

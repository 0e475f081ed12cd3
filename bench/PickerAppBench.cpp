// Time from a link's arrival in the running application to its picker panel being
// shown (Qt's offscreen platform; the first signal index is in place).
#include "AppBenchParts.hpp"
#include "app/Picker/PanelPickerQueue.hpp"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

using namespace qg;
using namespace qgbench;
namespace fs = std::filesystem;

namespace {

size_t heapInUse() {
    auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// With "log.json" holding `range(0)` entries at start. The counters are the memory the
// running instance holds on the heap at start, after the first 10 links and after all
// of them, in MB, and the size of the log's file.
// A closed panel is deleted later, by the event loop; with no loop running (the links are
// waited for by spinning) that takes asking for the deferred deletions, as the loop does
// once an event has been handled. With `range(1)` 0 they are never asked for, as this
// benchmark ran before: every panel stays on the heap.
void BM_LinkArrivalToPanelShown(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "qgbench-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    const int logEntries = int(state.range(0));
    const bool deleteClosed = state.range(1) != 0;
    if (logEntries) writeDecidedLog(folder / "data" / "log.json", logEntries);
    const double encoded = logEntries ? double(fs::file_size(folder / "data" / "log.json")) : 0.0;
    const size_t heapBefore = heapInUse();
    QuietWorkspace workspace;
    AppModel::Parts parts;
    parts.runner = std::make_shared<NullRunner>();
    parts.handlers = browserHandlers({"chromium", "firefox-esr", "surf"}, folder);
    {
        qgtest::addStandIns(parts);
        AppModel model(QuillgatePaths(folder / "data"), workspace, std::move(parts));
        model.start();
        spinUntil([&] { return model.routing().initialIndexReady() && model.routing().pendingWork() == 0; });
        const double heapAtStart = double(heapInUse()) - double(heapBefore);
        auto& picker = dynamic_cast<PanelPickerQueue&>(model.picker()).controller();
        picker.log = [](const std::string&) {};
        const URL link = *URL::parse("https://docs.example.net/a/b?utm_source=mail&id=7");
        int links = 0;
        double heapAfter10 = 0;

        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            model.routing().receive({.url = link, .sourceApp = std::string("org.example.Mail"), .alwaysPick = true});
            spinUntil([&] { return picker.panel() && picker.panel()->isVisible(); });
            state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            picker.cancel();
            spinUntil([&] { return model.routing().linksInFlight() == 0 && model.routing().pendingWork() == 0; });
            if (deleteClosed) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (++links == 10) heapAfter10 = double(heapInUse()) - double(heapBefore);
        }
        model.routing().log()->flush();
        constexpr double mb = 1024.0 * 1024.0;
        state.counters["heap_mb_at_start"] = heapAtStart / mb;
        state.counters["heap_mb_after_10"] = heapAfter10 / mb;
        state.counters["heap_mb_after"] = (double(heapInUse()) - double(heapBefore)) / mb;
        state.counters["log_file_mb"] = encoded / mb;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_LinkArrivalToPanelShown)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({100, 1})
    ->Args({5000, 1})
    ->Args({50000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace

int main(int argc, char** argv) { return qgbench::runAppBenchmarks(argc, argv); }

// What the tray menu adds to a link: links a rule routes are received one after another
// by the model (each routed before the next arrives), in rounds without the menu and
// rounds that open the menu (shown and painted on the offscreen platform, then closed)
// after each link, in turn, so a busy machine weighs on both alike; and, as a floor,
// the menu opened as often without links between. The figures are the process's CPU
// time per link, every thread included, up to the moment the log file holds the last
// change; the main thread sleeps while it waits. Goal: the rounds with the menu within
// 1.2x those without, once showing and painting the menu at all is set aside (a link
// routed in the model alone costs far less than one handed over by `quillgate URL`).
#include "AppBenchParts.hpp"
#include "app/Shell/TrayMenu.hpp"

#include <QEventLoop>
#include <QMenu>

#include <benchmark/benchmark.h>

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

// Opens the menu as a click on the icon does, lets it paint, and closes it.
void openMenu(TrayMenu& tray) {
    QMenu* menu = tray.menu();
    menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    menu->hide();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_TrayMenuPerLink(benchmark::State& state) {
    constexpr int links = 50;
    const fs::path folder = routingFolder("qgbench-tray", 1000);
    QuietWorkspace workspace;
    {
        AppModel model(QuillgatePaths(folder / "data"), workspace, routingParts(folder));
        model.start();
        spinUntil([&] { return model.routing().initialIndexReady() && model.routing().pendingWork() == 0; });
        qgtest::StandInShellWindows windows;
        TrayMenu tray(model, windows);
        const std::string host = "https://docs.example.net/a/";
        for (int i = 0; i < 10; ++i) {
            receiveAndWait(model, *URL::parse(host + "warm-up"));
            openMenu(tray);
        }
        model.routing().log()->flush();

        // CPU ms per link of each round: links alone, links with the menu opened after
        // each, and, as the floor, the menu opened as often with no link between (it
        // shows what it showed, so nothing is built: only shown and painted).
        std::vector<double> plain, withMenu, building, openOnly;
        int round = 0;
        for (auto _ : state) {
            // Links alone; the menu opened after each; its items built after each as the
            // menu is about to show, without showing it.
            enum class After { nothing, opening, building };
            for (const After after : {After::nothing, After::opening, After::building}) {
                const double start = processSeconds();
                for (int i = 0; i < links; ++i) {
                    receiveAndWait(model, *URL::parse(host + std::to_string(round) + "/" + std::to_string(i)));
                    if (after == After::opening) openMenu(tray);
                    if (after == After::building) Q_EMIT tray.menu()->aboutToShow();
                }
                model.routing().log()->flush();
                // The menu's own follow-ups (the icon's update) are part of a link's cost.
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                const double perLink = (processSeconds() - start) * 1000.0 / links;
                (after == After::nothing ? plain : after == After::opening ? withMenu : building).push_back(perLink);
            }
            const double start = processSeconds();
            for (int i = 0; i < links; ++i) openMenu(tray);
            openOnly.push_back((processSeconds() - start) * 1000.0 / links);
            ++round;
            state.SetIterationTime(withMenu.back() / 1000.0);
        }
        state.counters["plain_cpu_ms_per_link"] = median(plain);
        state.counters["menu_cpu_ms_per_link"] = median(withMenu);
        state.counters["build_cpu_ms_per_link"] = median(building);
        state.counters["build_per_plain"] = median(building) / median(plain);
        state.counters["open_only_cpu_ms"] = median(openOnly);
        state.counters["menu_per_plain"] = median(withMenu) / median(plain);
        // What the menu's items cost a link beyond showing the menu at all.
        state.counters["menu_less_showing_per_plain"] = (median(withMenu) - median(openOnly)) / median(plain);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_TrayMenuPerLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) { return qgbench::runAppBenchmarks(argc, argv); }

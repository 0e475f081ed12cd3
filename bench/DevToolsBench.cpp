// Listing the windows of a running browser over DevTools: a headless Chromium with 10
// windows and 50 tabs, listed and formed into window records as the open-windows
// panel does. Skipped when Chromium is not installed.
#include "BrowserWindows.hpp"
#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "support/HeadlessChromium.hpp"

#include <benchmark/benchmark.h>

#include <memory>

using namespace qg;

namespace {

constexpr int windowCount = 10;
constexpr int tabsPerWindow = 5;
constexpr auto limit = std::chrono::seconds(30);

// The browser, started once for every run and given its windows and tabs.
struct Browser {
    qgtest::HeadlessChromium process;
    std::optional<int> port;

    Browser() {
        port = process.devToolsPort();
        if (!port) return;
        qgbench::openWindows(*port, windowCount, tabsPerWindow, limit);
    }
};

Browser* browser() {
    static auto* shared = qgtest::HeadlessChromium::installed() ? new Browser : nullptr;
    return shared;
}

void BM_ListWindowsOverDevTools(benchmark::State& state) {
    Browser* running = browser();
    if (!running || !running->port) {
        state.SkipWithError("chromium is not installed or did not start");
        return;
    }
    std::size_t windows = 0, tabs = 0;
    for (auto _ : state) {
        auto listed = CDP::windows(CDP::list({.port = *running->port}, limit), "chromium", *running->port,
                                   running->process.pid());
        windows = listed.size();
        tabs = 0;
        for (const auto& [window, context] : listed) tabs += static_cast<std::size_t>(window.tabCount);
        benchmark::DoNotOptimize(listed);
    }
    state.counters["windows"] = static_cast<double>(windows);
    state.counters["tabs"] = static_cast<double>(tabs);
}
BENCHMARK(BM_ListWindowsOverDevTools)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

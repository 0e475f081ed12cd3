// The index build an instance begins at start, on the thread of its own, as the start
// benchmarks' desktop has it (two browsers without profiles, settings that turn the
// popularity download off). Everything it does once per process (the public suffix
// list, ICU's time zones, the first touch of its memory) is what a start pays, so every
// iteration forks a process of its own to build in; the time is that process's CPU
// (user and system), its minor page faults a counter.
#include "Settings/QuillgatePaths.hpp"
#include "Setup/EarlyIndex.hpp"
#include "support/Files.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace qg;

namespace {

// The folders of the start benchmarks' desktop, named by the environment while it lasts.
struct Desktop {
    qgtest::TempDir root{"qg-bench"};
    Desktop() {
        for (std::string id : {"fakebrowser", "otherbrowser"}) {
            const auto program = root / ("bin/" + id);
            qgtest::writeFile(program, "#!/bin/sh\n", true);
            root.write("share/applications/" + id + ".desktop",
                       "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + program.string() +
                           " %U\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
        }
        root.write("data/settings.json", "{\"updatePopularity\": false}\n");
        for (const char* folder : {"home", "config", "system"}) std::filesystem::create_directories(root / folder);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("QUILLGATE_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    }
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

static void BM_EarlyIndexInAFreshProcess(benchmark::State& state) {
    Desktop desktop;
    const QuillgatePaths paths = QuillgatePaths::defaultPaths();
    double faults = 0;
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child < 0) {
            state.SkipWithError("fork failed");
            return;
        }
        if (child == 0) {
            EarlyIndex::begin(paths).reset();  // waits for the build
            ::_exit(0);
        }
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the build's process failed");
            return;
        }
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
        faults += double(usage.ru_minflt);
    }
    state.counters["minor_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EarlyIndexInAFreshProcess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Naming a link's sender: the desktop entry of a process among a few hundred entries, where
// several start the same program, and reading a startup id.
#include "Context/DesktopIndex.hpp"
#include "Context/StartupID.hpp"

#include <benchmark/benchmark.h>

using namespace qg;

namespace {

// 300 entries: 297 programs of their own, and three that start the editor (its settings
// dialog's first, as folder order lists it).
DesktopIndex makeIndex() {
    std::vector<DesktopEntry> entries;
    entries.push_back({"org.example.editor-settings", "Editor Settings", {"editor", "--preferences"}, {}, false, ""});
    for (int i = 0; i < 297; ++i) {
        const std::string name = "program" + std::to_string(i);
        entries.push_back({"org.example." + name, name, {"/usr/bin/" + name, "--flag"}, {}, i % 5 == 0, ""});
    }
    entries.push_back({"org.example.editor-new", "New Editor Window", {"editor", "--new-window"}, {}, true, ""});
    entries.push_back({"org.example.editor", "Editor", {"editor"}, {}, false, ""});
    return DesktopIndex(std::move(entries), std::string("XFCE"));
}

void BM_EntryOfAProgramWithSeveralEntries(benchmark::State& state) {
    const DesktopIndex index = makeIndex();
    const ProcessInfo process{42, 1, 1000, "editor", "/usr/bin/editor", {"editor", "notes.txt"}};
    const WindowClass window{state.range(0) ? "org.example.editor" : "", "", ""};
    for (auto _ : state) benchmark::DoNotOptimize(index.entryForProcess(process, window));
}
BENCHMARK(BM_EntryOfAProgramWithSeveralEntries)->Arg(0)->Arg(1);

void BM_EntryOfAProcessWithoutOne(benchmark::State& state) {
    const DesktopIndex index = makeIndex();
    const ProcessInfo process{42, 1, 1000, "unknown", "/usr/bin/unknown", {"unknown"}};
    for (auto _ : state) benchmark::DoNotOptimize(index.entryForProcess(process));
}
BENCHMARK(BM_EntryOfAProcessWithoutOne);

void BM_EntryOfAWaylandWindow(benchmark::State& state) {
    const DesktopIndex index = makeIndex();
    for (auto _ : state) benchmark::DoNotOptimize(index.entryForAppID("editor"));
}
BENCHMARK(BM_EntryOfAWaylandWindow);

void BM_StartupID(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StartupID::parse("gnome-text-editor-4211-box-quillgate.desktop-3_TIME1203", "box"));
}
BENCHMARK(BM_StartupID);

}  // namespace

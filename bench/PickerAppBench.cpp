// Time from a link's arrival in the running application to its picker panel being
// shown (Qt's offscreen platform; the first signal index is in place).
#include "AppModel.hpp"
#include "Picker/PanelPickerQueue.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>

using namespace qg;
namespace fs = std::filesystem;

namespace {

class NullRunner : public LaunchRunner {
public:
    void run(const LaunchPlan& plan) override { benchmark::DoNotOptimize(plan.arguments.size()); }
};

// A desktop that knows nothing.
class QuietWorkspace : public Workspace {
public:
    std::optional<RunningApp> frontmostApplication() override { return std::nullopt; }
    void watchActivations() override {}
    std::optional<std::string> windowTitle(pid_t) override { return std::nullopt; }
    bool isScreenLocked() override { return false; }
    bool hasApplication(const std::string&) override { return false; }
    std::optional<std::string> applicationName(const std::string&) override { return std::nullopt; }
    ModifierKeys modifierKeys() override { return {}; }
    void beep() override {}
    void activate(pid_t) override {}
};

void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_LinkArrivalToPanelShown(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "qgbench-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    QuietWorkspace workspace;
    AppModel::Parts parts;
    parts.runner = std::make_shared<NullRunner>();
    parts.handlers = [folder] {
        DesktopHandlers handlers;
        for (const char* id : {"chromium", "firefox-esr", "surf"})
            handlers.entries.push_back(*DesktopEntry::parse(
                std::string("[Desktop Entry]\nType=Application\nName=") + id + "\nExec=/usr/bin/" + id +
                    " %U\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
                id, std::string("/apps/") + id + ".desktop"));
        handlers.homes = BrowserHomes(folder);
        handlers.isExecutable = [](const std::string&) { return true; };
        return handlers;
    };
    {
        AppModel model(QuillgatePaths(folder / "data"), workspace, std::move(parts));
        model.start();
        spinUntil([&] { return model.initialIndexReady() && model.pendingWork() == 0; });
        auto& picker = dynamic_cast<PanelPickerQueue&>(model.picker()).controller();
        picker.log = [](const std::string&) {};
        const URL link = *URL::parse("https://docs.example.net/a/b?utm_source=mail&id=7");

        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            model.receive(link, std::string("org.example.Mail"), std::nullopt, true, ClickOverride::none());
            spinUntil([&] { return picker.panel() && picker.panel()->isVisible(); });
            state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            picker.cancel();
            spinUntil([&] { return model.linksInFlight() == 0 && model.pendingWork() == 0; });
        }
        model.log()->flush();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_LinkArrivalToPanelShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's notes on window raising would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

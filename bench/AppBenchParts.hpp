#pragma once

// What the application benchmarks share: a quiet desktop, desktop entries of a few
// browsers, and waiting in the event loop.
#include "NullRunner.hpp"

#include "Support/AtomicFile.hpp"
#include "app/Model/AppModel.hpp"
#include "tests/app/StandIns.hpp"

#include <QApplication>
#include <QEventLoop>

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <string>

namespace qgbench {

// A desktop that knows nothing.
class QuietWorkspace : public qg::Workspace {
  public:
    std::optional<qg::RunningApp> frontmostApplication() override { return std::nullopt; }
    void watchActivations() override {}
    std::optional<std::string> windowTitle(const qg::RunningApp&) override { return std::nullopt; }
    bool isScreenLocked() override { return false; }
    bool hasApplication(const std::string&) override { return false; }
    std::optional<std::string> applicationName(const std::string&) override { return std::nullopt; }
    qg::ModifierKeys modifierKeys() override { return {}; }
    void beep() override {}
    void activate(pid_t) override {}
};

// Web-link handlers for the browsers of these desktop-entry ids, programs in /usr/bin.
inline std::function<qg::DesktopHandlers()> browserHandlers(std::vector<std::string> ids, std::filesystem::path home) {
    return [ids = std::move(ids), home = std::move(home)] {
        qg::DesktopHandlers handlers;
        for (const auto& id : ids)
            handlers.entries.push_back(
                *qg::DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/usr/bin/" + id +
                                             " %U\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
                                         id, "/apps/" + id + ".desktop"));
        handlers.homes = qg::BrowserHomes(home);
        handlers.isExecutable = [](const std::string&) { return true; };
        return handlers;
    };
}

// A log of `count` decided entries of the last days, with sources, targets, reasons and traces.
inline void writeDecidedLog(const std::filesystem::path& file, int count) {
    const auto now = std::chrono::system_clock::now();
    const std::vector<std::string> trace = {
        "[rules] abstained: no rule matched (0.1 ms)", "[session] abstained: no session for example.com (0.0 ms)",
        "[history] ranked 2 candidate(s) (0.0 ms)", "[context] ranked 1 candidate(s) (0.0 ms)"};
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        qg::LogEntry e{qg::UUID::random(),
                       *qg::URL::parse("https://www.example.com/articles/" + std::to_string(i) + "?ref=feed")};
        e.sourceApp = "org.example.Chat";
        e.sourceWindow = "general - Acme - Chat";
        e.receivedAt = now - std::chrono::seconds(20 * (count - i));
        e.status = i % 3 ? qg::DecisionStatus::routed : qg::DecisionStatus::picked;
        e.target = qg::BrowserTarget{i % 2 ? "chromium" : "firefox-esr"};
        e.reason = "rule “Docs”";
        e.trace = trace;
        entries.push_back(e);
    }
    qg::AtomicFile::write(file, entries.dump());
}

// The process's CPU time so far, every thread included.
inline double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sleeps in the event loop (no spinning, which would count as CPU time) until the link is routed.
inline void receiveAndWait(qg::AppModel& model, const qg::URL& link) {
    QEventLoop loop;
    bool routed = false;
    auto connection = QObject::connect(&model.routing(), &qg::RoutingHost::linkRouted, &loop, [&] {
        routed = true;
        loop.quit();
    });
    model.routing().receive({.url = link, .sourceApp = std::string("org.example.Mail")});
    if (!routed) loop.exec();  // it may have been routed before the loop ran
    QObject::disconnect(connection);
}

// A data folder of its own in the system's temporary folder, under `prefix`: a rule
// there sends links of docs.example.net to Chromium, and the log holds `logEntries`
// decided entries (writeDecidedLog). Returns the folder; the data folder is its "data".
inline std::filesystem::path routingFolder(const std::string& prefix, int logEntries) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    writeDecidedLog(folder / "data" / "log.json", logEntries);
    qg::AtomicFile::write(folder / "data" / "rules.json", R"({"version":1,"rules":[{"id":"R1","name":"Docs",
        "enabled":true,"match":{"host":"docs.example.net"},"action":{"open":{"browser":"chromium"}}}]})");
    return folder;
}

// The model's parts for links routed without starting anything: Chromium and Firefox
// as the desktop's browsers, a picker that holds what it is given, stand-ins for the rest.
inline qg::AppModel::Parts routingParts(const std::filesystem::path& folder) {
    qg::AppModel::Parts parts;
    parts.runner = std::make_shared<NullRunner>();
    parts.picker = std::make_unique<qg::HeldPickerQueue>();
    parts.handlers = browserHandlers({"chromium", "firefox-esr"}, folder);
    qgtest::addStandIns(parts);
    return parts;
}

// Runs the event loop until `done` holds (spinning: fine while nothing is measured).
inline void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The main function of an application benchmark: Qt's offscreen platform, quiet.
inline int runAppBenchmarks(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's notes on window raising would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qgbench

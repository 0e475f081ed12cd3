#pragma once

#include "FakeIntegration.hpp"
#include "FakeWorkspace.hpp"
#include "StandIns.hpp"
#include "TestSupport.hpp"
#include "app/Interfaces/LaunchChecks.hpp"
#include "app/Model/AppModel.hpp"
#include "support/RecordingRunner.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qgtest {

class RecordingChoosers : public qg::LinkChoosers {
  public:
    std::vector<std::string> seen;  // "mail URL" / "scheme URL"
    bool takes = true;              // false: no chooser takes them
    bool mail(const qg::URL& url) override {
        seen.push_back("mail " + url.absoluteString());
        return takes;
    }
    bool scheme(const qg::URL& url) override {
        seen.push_back("scheme " + url.absoluteString());
        return takes;
    }
};

class CountingSettingsWindow : public qg::SettingsWindow {
  public:
    int shown = 0;
    void show() override { ++shown; }
};

// Shown failures and questions as "failure: MESSAGE | DETAIL" and "question: MESSAGE";
// questions take the next answer (none left: "Cancel").
class RecordingAlerts : public qg::Alerts {
  public:
    std::vector<std::string> shown;
    std::deque<bool> answers;
    // What the failures offered, in order; a test runs one as the user's click.
    std::vector<Offer> offers;
    using qg::Alerts::showFailure;
    void showFailure(const std::string& message, const std::string& detail, std::optional<Offer> offer) override {
        shown.push_back("failure: " + message + " | " + detail + (offer ? " [" + offer->action + "]" : ""));
        if (offer) offers.push_back(std::move(*offer));
    }
    bool confirm(const Question& question) override {
        shown.push_back("question: " + question.message);
        if (answers.empty()) return false;
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Questions with a check box: "ask: MESSAGE | INFORMATIVE"; the next of `checks` ticks the box.
    std::deque<bool> checks;
    Answer ask(const Question& question, const std::string&, const std::string&) override {
        shown.push_back("ask: " + question.message + " | " + question.informative);
        Answer answer;
        if (!answers.empty()) answer.accepted = answers.front(), answers.pop_front();
        if (!checks.empty()) answer.checked = checks.front(), checks.pop_front();
        return answer;
    }
};

// Desktop notifications as "SUMMARY | BODY"; the keys of those shown until read, and of
// those withdrawn.
class RecordingNotifier : public qg::Notifier {
  public:
    std::vector<std::string> shown;
    std::vector<std::string> untilRead;
    std::vector<std::string> withdrawn;
    void notify(const std::string& summary, const std::string& body) override {
        shown.push_back(summary + " | " + body);
    }
    void notifyUntilRead(const std::string& key, const std::string& summary, const std::string& body) override {
        untilRead.push_back(key);
        notify(summary, body);
    }
    void withdraw(const std::string& key) override { withdrawn.push_back(key); }
};

// Scripts run on worker threads; kept here instead.
// Records the tabs closed over DevTools, from any thread.
class RecordingTabCloser {
  public:
    qg::DevToolsTabCloser closer() {
        return [this](const qg::Bounce::DevToolsTab& tab, std::chrono::milliseconds) {
            std::lock_guard lock(mutex_);
            closed_.push_back(tab);
        };
    }
    std::vector<qg::Bounce::DevToolsTab> closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<qg::Bounce::DevToolsTab> closed_;
};

class RecordingChecks : public qg::LaunchChecks {
  public:
    std::vector<std::string> calls;
    bool welcomeShows = true;
    bool showWelcome() override {
        calls.push_back("welcome");
        return welcomeShows;
    }
    void askDefaultBrowser() override { calls.push_back("defaultBrowser"); }
    void offerImportIfNeeded() override { calls.push_back("import"); }
    void askAboutBrowserData() override { calls.push_back("browserData"); }
    void offerCrashReports() override { calls.push_back("crashReports"); }
};

// Index builds that wait until the test lets them finish, each with its own result.
class GatedBackground : public IndexOnlyBackground {
  public:
    bool gated = false;
    std::vector<std::string> calls;  // on the main thread only
    qg::SignalIndex signals;         // what every build holds besides its own domain
    // What a build notes it is reading while it waits.
    std::optional<qg::SourceIssue> reading;

    qg::SignalIndex buildIndex(const qg::BrowserCatalog&, const qg::AppSettings&) override {
        std::optional<qg::IndexProgress::Reading> noted;
        if (reading) noted.emplace(qg::IndexProgress::begin(indexProgress(), *reading));
        std::unique_lock lock(mutex_);
        int number = ++builds_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !gated || released_.count(number); });
        qg::SignalIndex index = signals;
        index.domains["build" + std::to_string(number) + ".example"] = {};
        return index;
    }
    void release(int build) {
        std::lock_guard lock(mutex_);
        released_.insert(build);
        changed_.notify_all();
    }
    int builds() {
        std::lock_guard lock(mutex_);
        return builds_;
    }
    bool waitForBuilds(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return builds_ >= count; });
    }
    void applyHotKeys(const qg::AppSettings&) override { calls.push_back("hotKeys"); }
    void setClipboardWatching(bool on) override { calls.push_back(on ? "clipboard on" : "clipboard off"); }
    void startRefresher(const std::vector<std::filesystem::path>&, std::function<void()>) override {
        calls.push_back("refresher");
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int builds_ = 0;
    std::set<int> released_;
};

// A data folder, a desktop with one fake browser, and a model with recording parts.
struct ModelFixture {
    TempDir dir;
    FakeWorkspace desktop;
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    std::shared_ptr<GatedBackground> background = std::make_shared<GatedBackground>();
    RecordingChoosers* choosers = nullptr;
    CountingSettingsWindow* settingsWindow = nullptr;
    // Called while the model is made, as the desktop makes its settings window (the
    // model's parts before it); the window is then still the counting one.
    std::function<void(qg::AppModel&)> whileMakingSettingsWindow;
    qg::HeldPickerQueue* picker = nullptr;
    RecordingAlerts* alerts = nullptr;
    RecordingNotifier* notifier = nullptr;
    RecordingTabCloser tabs;
    qg::DevToolsOpener devTools;  // default: the real DevTools client
    bool panel = false;           // the real picker panel instead of a held queue
    bool realSignals = false;     // the real signal index and refresher instead of gated builds
    // How long links wait for the first index: longer than any test waits, unless a test
    // is about that limit.
    std::chrono::milliseconds firstIndexLimit = 2 * patience;
    // Browsers installed after the fake one, by desktop-entry id.
    std::vector<std::string> moreBrowsers;
    std::unique_ptr<qg::SystemIntegration> integration;  // the stand-in when unset
    std::unique_ptr<qg::ImportDialogs> importDialogs;    // modal windows when unset
    std::shared_ptr<qg::InterfaceFlags> defaults =
        std::make_shared<qg::InterfaceFlags>(QString::fromStdString((dir.path / "quillgate.conf").string()));
    std::unique_ptr<qg::AppModel> model;

    qg::QuillgatePaths paths() const { return qg::QuillgatePaths(dir.path / "data"); }

    void write(const std::string& name, const std::string& text) { writeFile(dir.path / "data" / name, text); }

    // A rule that opens every link of `host` in the fake browser.
    void ruleFor(const std::string& host) {
        write("rules.json", R"({"version": 1, "rules": [{"id": "R1", "name": "Example", "enabled": true,
            "match": {"host": ")" +
                                host + R"("}, "action": {"open": {"browser": "fakebrowser"}}}]})");
    }

    qg::AppModel& make() {
        qg::AppModel::Parts parts;
        auto c = std::make_unique<RecordingChoosers>();
        choosers = c.get();
        parts.choosers = std::move(c);
        parts.makeSettingsWindow = [this](qg::AppModel& model) -> std::unique_ptr<qg::SettingsWindow> {
            if (whileMakingSettingsWindow) whileMakingSettingsWindow(model);
            auto w = std::make_unique<CountingSettingsWindow>();
            settingsWindow = w.get();
            return w;
        };
        if (!panel) {
            auto p = std::make_unique<qg::HeldPickerQueue>();
            picker = p.get();
            parts.picker = std::move(p);
        }
        auto a = std::make_unique<RecordingAlerts>();
        alerts = a.get();
        parts.alerts = std::move(a);
        auto n = std::make_unique<RecordingNotifier>();
        notifier = n.get();
        parts.notifier = std::move(n);
        parts.closeTab = tabs.closer();
        parts.devTools = devTools;
        parts.runner = runner;
        if (realSignals)
            parts.background = std::make_shared<IndexOnlyBackground>();
        else
            parts.background = background;
        parts.integration = integration ? std::move(integration) : std::make_unique<StandInIntegration>();
        parts.importDialogs = std::move(importDialogs);
        parts.defaults = defaults;
        const auto home = dir.path;
        parts.handlers = [home, more = moreBrowsers] {
            qg::DesktopHandlers handlers;
            handlers.entries.push_back(*qg::DesktopEntry::parse(
                "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=/opt/fake/browser %U\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
                "fakebrowser", "/apps/fakebrowser.desktop"));
            for (const auto& id : more)
                handlers.entries.push_back(
                    *qg::DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/opt/" + id +
                                                 "/browser %U\n"
                                                 "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
                                             id, "/apps/" + id + ".desktop"));
            handlers.homes = qg::BrowserHomes(home);
            handlers.isExecutable = [](const std::string&) { return true; };
            return handlers;
        };
        model = std::make_unique<qg::AppModel>(paths(), desktop, std::move(parts));
        model->routing().setFirstIndexLimit(firstIndexLimit);
        return *model;
    }

    bool settle() {
        return waitFor([&] {
            const auto& routing = model->routing();
            return routing.initialIndexReady() && routing.linksInFlight() == 0 && routing.pendingWork() == 0;
        });
    }

    // The model, made, started and settled.
    qg::AppModel& started() {
        auto& made = make();
        made.start();
        EXPECT_TRUE(settle());
        return made;
    }
};

// The model's log entry of a link, or null.
inline const qg::LogEntry* entryFor(const qg::AppModel& model, const std::string& link) {
    for (const auto& entry : model.routing().entries())
        if (entry.url.absoluteString() == link) return &entry;
    return nullptr;
}

// The fixture's model, started, its default status read through a gated desktop; no read
// is made until one is asked for.
inline qg::AppModel& startedWithGatedStatus(ModelFixture& f, GatedIntegration*& gated) {
    auto integration = std::make_unique<GatedIntegration>();
    gated = integration.get();
    f.integration = std::move(integration);
    qg::AppModel& model = f.make();
    model.services().deferDesktopServices();
    model.start();
    return model;
}

}  // namespace qgtest

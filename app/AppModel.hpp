#pragma once

#include "Settings/AppSettings.hpp"
#include "Settings/SettingsStore.hpp"
#include "Input/AppURLCommand.hpp"
#include "Routing/ClickOverride.hpp"
#include "Routing/DecisionLog.hpp"
#include "Routing/LaunchRunner.hpp"
#include "Routing/LogView.hpp"
#include "Routing/Router.hpp"
#include "Catalog/BrowserCatalog.hpp"
#include "app/ContextTracker.hpp"
#include "Index/SignalIndex.hpp"
#include "Launch/Bounce.hpp"
#include "LinkPrep/ShortLinkExpanding.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "Picker/PickerState.hpp"
#include "app/Platform/Notifier.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Setup/RouterSetup.hpp"
#include "app/Shell/Alerts.hpp"
#include "app/Shell/BackgroundServices.hpp"
#include "app/Shell/LinkChoosers.hpp"
#include "app/Shell/PickerQueue.hpp"
#include "app/Shell/SettingsWindow.hpp"
#include "app/Shell/SystemIntegration.hpp"

#include <QIcon>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qg {

class PickerModel;

// Opens a link as a new tab of a window over the DevTools protocol within the time
// limit; returns the notes for the log and throws when it cannot.
using DevToolsOpener =
    std::function<std::vector<std::string>(const URL& url, const CDP::WindowRef& window, std::chrono::milliseconds limit)>;
// Runs a script given as its argument list; its output, or nothing when it failed.
using ScriptRunner = std::function<std::optional<std::string>(const std::vector<std::string>& arguments)>;

// The one application model: holds what the interface shows (settings, rules,
// catalog, signal index, log entries, status flags, load errors) and owns the
// long-lived services (decision log, router, picker queue, choosers, timers).
// Lives on the main thread; the router and the index build run on workers and
// report back here.
class AppModel : public QObject {
    Q_OBJECT
public:
    // The parts that other components provide; each defaults to a stand-in.
    struct Parts {
        std::unique_ptr<PickerQueue> picker;  // default: the picker panel
        std::unique_ptr<LinkChoosers> choosers;
        std::unique_ptr<SettingsWindow> settingsWindow;
        std::unique_ptr<SystemIntegration> integration;
        std::shared_ptr<BackgroundServices> background;
        LaunchRunnerPtr runner;       // default: child processes
        ShortLinkExpanderPtr expander;  // default: the network expander, 5 hops, 2 s
        // The installed web-link handlers (default: this user's desktop entries).
        std::function<DesktopHandlers()> handlers;
        std::unique_ptr<Alerts> alerts;  // default: message boxes
        std::unique_ptr<Notifier> notifier;  // default: the desktop's notification service
        DevToolsOpener devTools;         // default: not available, the router's way is taken
        ScriptRunner scripts;            // default: osascript
    };

    // A source application as the user sees it.
    struct SourceDisplay {
        std::string name;
        QIcon icon;
    };

    AppModel(QuillgatePaths paths, Workspace& workspace, Parts parts = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // Starts every service once; later calls return at once. Every entry point calls it first.
    void start();
    bool isStarted() const { return router_ != nullptr; }

    // The one way into routing: the request and its context are taken now, the link
    // is routed after the first signal-index build, a picker request is queued.
    void receive(const URL& url, const std::optional<std::string>& sourceApp,
                 const std::optional<std::string>& sourceWindow, bool alwaysPick, const ClickOverride& override);
    // Carries out a command URL (open, pick, settings).
    void handle(const AppURLCommand& command, const std::optional<std::string>& sourceApp);
    // Opens a link of an existing local file ("file://" and an absolute path) in the
    // first browser of the user's order, without deciding, and logs it; a failure is
    // shown. The one way a link other than http or https reaches a browser.
    void openLocalFile(const URL& file, const std::optional<std::string>& sourceApp);
    // A link that nothing opens: logged as failed with the reason, and the reason shown.
    void reportUnopened(const URL& url, const std::optional<std::string>& sourceApp, const std::string& reason);

    std::optional<SourceDisplay> sourceApp(const std::optional<std::string>& bundleID) const;
    std::optional<std::string> sourceSummary(const std::optional<std::string>& app,
                                             const std::optional<std::string>& window) const;

    void refreshDefaultBrowserStatus();
    // Brings the log view (entries, recent) up to date with what changed in the log.
    void refreshLog();
    // Builds a new signal index off the main thread and pushes it into the router;
    // `done` runs once it is in place (or was overtaken by a newer build).
    void rebuildIndex(std::function<void()> done = {});
    void refreshPopularity(bool force);

    // Every change of the settings and the rules goes through these two. They return
    // once the model, the file and the side effects follow the change; the router (and
    // the index, the log view) follow afterwards, in the order of the changes.
    void updateSettings(const std::function<void(AppSettings&)>& change);
    void updateRules(const std::function<void(RuleSet&)>& change);
    // Reads every file again and pushes it into the router.
    void reload();
    // Asks, then removes every rule with the rule's identifier.
    void confirmDeleteRule(const Rule& rule);
    // Asks before switching the history off.
    void setKeepHistory(bool on);
    void confirmClearLog();
    void clearLog();
    void setAlternativeBrowser(const std::optional<BrowserTarget>& target);

    // The picker's outcomes: they return at once and are carried out by the router in
    // order; a failed opening is shown, the log view refreshed.
    void choose(const PickerRequest& request, const URL& url, const BrowserTarget& target,
                const std::optional<RememberScope>& remember, bool privateMode, std::optional<OpenIn> openIn,
                const std::optional<RememberDuration>& duration);
    void cancel(const PickerRequest& request, const std::optional<std::string>& note);
    void chooseWindow(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry);
    // Runs "/usr/bin/osascript" with the arguments; blocks until it has ended.
    static std::optional<std::string> osascript(const std::vector<std::string>& arguments);

    // What a new picker state is made with.
    PickerEnvironment pickerEnvironment() const;
    // Observed state.
    const BrowserCatalog& catalog() const { return catalog_; }
    const RuleSet& rules() const { return rules_; }
    const SignalIndex& index() const { return index_; }
    const AppSettings& settings() const { return settings_; }
    const std::vector<LogEntry>& recent() const { return recent_; }
    // Every entry of the log, newest first, as of the last refreshLog.
    const std::deque<LogEntry>& entries() const { return logView_.entries(); }
    bool isDefaultBrowser() const { return isDefaultBrowser_; }
    bool isDefaultMailApp() const { return isDefaultMailApp_; }
    // The files' problems, each "NAME: TEXT": those met when settings, rules and browsers
    // were loaded, then those of the decision log (set aside or left out at its start,
    // failing writes while they fail).
    const std::vector<std::string>& loadErrors() const { return loadErrors_; }
    // Adds a file's load error and tells the user with a desktop notification (until
    // the settings window shows the list): `name` is the file's name, `file` where it is.
    // `consequence` says what the user goes without until the file is fixed.
    void reportLoadError(const std::string& name, const std::filesystem::path& file, const std::string& problem,
                         const std::string& consequence = {});
    const std::optional<Timestamp>& popularityUpdatedAt() const { return popularityUpdatedAt_; }
    const std::optional<std::string>& popularityError() const { return popularityError_; }
    // The rule the settings window is to open in its editor.
    const std::optional<std::string>& ruleToEdit() const { return ruleToEdit_; }
    void setRuleToEdit(std::optional<std::string> id);
    // The tab each bounced link was taken from, by picker request; closed after the link
    // has opened elsewhere.
    std::unordered_map<UUID, Bounce::Tab>& bounces() { return bounces_; }

    const QuillgatePaths& paths() const { return paths_; }
    Timestamp launchedAt() const { return launchedAt_; }
    ContextTracker& context() { return context_; }
    PickerQueue& picker() { return *parts_.picker; }
    LinkChoosers& choosers() { return *parts_.choosers; }
    SettingsWindow& settingsWindow() { return *parts_.settingsWindow; }
    SystemIntegration& integration() { return *parts_.integration; }
    const std::shared_ptr<DecisionLog>& log() const { return log_; }
    const std::shared_ptr<Router>& router() const { return router_; }
    // Whether the first signal index is in place (links wait for it).
    bool initialIndexReady() const { return initialIndexReady_; }
    // Links received whose routing has not finished yet.
    int linksInFlight() const { return inFlight_; }
    // Router calls and index builds started here whose follow-up has not run yet.
    int pendingWork() const { return pending_; }

Q_SIGNALS:
    void catalogChanged();
    void rulesChanged();
    void indexChanged();
    void settingsChanged();
    void recentChanged();
    void entriesChanged();
    void isDefaultBrowserChanged();
    void isDefaultMailAppChanged();
    void loadErrorsChanged();
    void popularityChanged();
    void ruleToEditChanged();
    // A received link has been routed and the log view refreshed.
    void linkRouted();

private:
    void loadConfig();
    void notifyLoadError(const std::string& name, const std::filesystem::path& file, const std::string& problem,
                         const std::string& consequence);
    // Tells the user that a file of ours that could not be read was set aside before a write.
    void reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                        const std::string& problem);
    void refreshLogProblems();
    void publishLoadErrors();
    void whenInitialIndexReady(std::function<void()> action);
    void offerUnrouted();
    // Runs `work` on the router's thread, then `then` with its result on the main thread.
    template <class Work, class Then>
    void onRouter(Work work, Then then);
    void setCatalog(BrowserCatalog catalog);
    void setIndex(SignalIndex index);
    void startRefresher();
    // Shows a failed save one turn later, after the action that changed the value has finished.
    void reportSaveFailure(std::string message, std::string detail);
    void showOpenFailure(const URL& url, const BrowserTarget& target, const std::string& detail);
    // Ends the bounce of a picker request: after a successful opening its tab is closed.
    void finishBounce(const UUID& request, const std::optional<BrowserTarget>& openedIn);
    void closeBounced(const Bounce::Tab& tab, const BrowserTarget& openedIn);
    // Opens the link in the window over DevTools; the router's way when that fails.
    void chooseWindowOverDevTools(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry);
    // The router's window choice, with the DevTools failure that led to it.
    void chooseWindowByRouter(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry,
                              std::optional<std::string> devToolsFailure);
    void windowChoiceDone(const PickerRequest& request, const BrowserTarget& target,
                          const URL& url, const std::optional<std::string>& failure);
    class PickerBridge;
    QuillgatePaths paths_;
    Workspace& workspace_;
    Parts parts_;

    BrowserCatalog catalog_;
    RuleSet rules_;
    SignalIndex index_;
    AppSettings settings_;
    std::vector<LogEntry> recent_;
    LogView logView_;
    bool isDefaultBrowser_ = false;
    bool isDefaultMailApp_ = false;
    std::vector<std::string> loadErrors_;
    std::vector<std::string> configErrors_;
    std::vector<std::string> logProblems_;
    std::optional<Timestamp> popularityUpdatedAt_;
    std::optional<std::string> popularityError_;
    std::optional<std::string> ruleToEdit_;
    std::unordered_map<UUID, Bounce::Tab> bounces_;
    Timestamp launchedAt_;

    ContextTracker context_;
    std::shared_ptr<RulesStore> rulesStore_;
    std::unique_ptr<SettingsStore> settingsStore_;
    std::shared_ptr<DecisionLog> log_;
    std::shared_ptr<Router> router_;
    QTimer* statusTimer_ = nullptr;
    QTimer* popularityTimer_ = nullptr;

    bool initialIndexReady_ = false;
    std::vector<std::function<void()>> waitingForIndex_;
    // Each build takes the next number; a result older than the one in place is dropped.
    uint64_t indexBuildsStarted_ = 0;
    uint64_t indexInPlace_ = 0;
    int inFlight_ = 0;
    int pending_ = 0;
    // One thread, so the router's calls run in the order they were made.
    QThreadPool routerThread_;
    QThreadPool workers_;
    // Declared last: it goes first, so the picker sees the model gone while it closes.
    std::shared_ptr<PickerModel> pickerBridge_;
};

}  // namespace qg

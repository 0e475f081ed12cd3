#pragma once

#include "Input/AppURLCommand.hpp"
#include "LinkPrep/ShortLinkExpanding.hpp"
#include "Routing/LaunchRunner.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Setup/DesktopHandlers.hpp"
#include "app/Interfaces/Alerts.hpp"
#include "app/Interfaces/BackgroundServices.hpp"
#include "app/Interfaces/ImportDialogs.hpp"
#include "app/Interfaces/LinkChoosers.hpp"
#include "app/Interfaces/PickerQueue.hpp"
#include "app/Interfaces/SettingsWindow.hpp"
#include "app/Interfaces/SystemIntegration.hpp"
#include "app/Model/ModelConfig.hpp"
#include "app/Model/PickerOutcomes.hpp"
#include "app/Model/RoutingHost.hpp"
#include "app/Model/ServiceSchedule.hpp"
#include "app/Model/VeljaImportFlow.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "app/Platform/Notifier.hpp"

#include <QIcon>
#include <QObject>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qg {

class PickerModel;

// The one application model: puts its parts together and carries out what spans them
// (start-up, settings and rules changes, reload, command URLs). Each part keeps its
// own state and tells of its changes: the configuration (ModelConfig), the router
// with its index and log (RoutingHost), the services beside routing (ServiceSchedule)
// and what becomes of the picker's answers (PickerOutcomes). Lives on the main thread.
class AppModel : public QObject {
    Q_OBJECT
  public:
    // The parts that other components provide: the desktop's four are required, the
    // others have the defaults named.
    struct Parts {
        std::unique_ptr<PickerQueue> picker;  // default: the picker panel
        // Required, like the integration and the background services: given here or made below.
        std::unique_ptr<LinkChoosers> choosers;
        std::unique_ptr<SettingsWindow> settingsWindow;
        std::unique_ptr<SystemIntegration> integration;  // required
        std::shared_ptr<BackgroundServices> background;  // required
        LaunchRunnerPtr runner;                          // default: child processes
        ShortLinkExpanderPtr expander;                   // default: the network expander, 5 hops, 2 s
        // The installed web-link handlers (default: this user's desktop entries).
        std::function<DesktopHandlers()> handlers;
        std::unique_ptr<Alerts> alerts;                // default: message boxes
        std::unique_ptr<Notifier> notifier;            // default: the desktop's notification service
        DevToolsOpener devTools;                       // default: the DevTools client
        DevToolsTabCloser closeTab;                    // default: the DevTools client
        std::shared_ptr<InterfaceFlags> defaults;      // the interface flags; default: the user's
        std::unique_ptr<ImportDialogs> importDialogs;  // default: modal windows
        // The parts that are made of the model itself, while it is made (main passes the
        // desktop's: the settings window, the mail and scheme choosers). A part given
        // above is kept.
        std::function<std::unique_ptr<SettingsWindow>(AppModel& model)> makeSettingsWindow;
        std::function<std::unique_ptr<LinkChoosers>(AppModel& model, Workspace& workspace, LaunchRunnerPtr runner)>
            makeChoosers;
    };

    // Makes the parts; reads nothing and starts nothing. Throws std::invalid_argument
    // when a required part is missing.
    AppModel(QuillgatePaths paths, Workspace& workspace, Parts parts = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // Loads the configuration, creates the decision log and the router, starts the
    // services and the first index build. Called once where the application is put
    // together (the delegate's construction); later calls return at once. Everything
    // below but the accessors needs a started model.
    void start();
    bool isStarted() const { return routing_->isStarted(); }

    // Offers a logged link again in the picker, as a new log entry (the tray menu's
    // history and the Log tab).
    void reopenElsewhere(const LogEntry& entry) { routing_->reopenElsewhere(entry); }
    // Carries out a command URL (open, pick, settings, import, launcher, bounce).
    void handle(const AppURLCommand& command, const std::optional<std::string>& sourceApp);
    // What the launcher and bounce commands do: the hot keys' actions, which the shell's
    // windows provide once they exist (until then those commands do nothing).
    void setHotKeyCommands(std::function<void()> launcher, std::function<void()> bounce);

    // Every change of the settings and the rules goes through these two. They return
    // once the model, the file and the side effects follow the change; the router (and
    // the index, the log view) follow afterwards, in the order of the changes.
    void updateSettings(const std::function<void(AppSettings&)>& change);
    void updateRules(const std::function<void(RuleSet&)>& change);
    // Imports Velja's settings from a copy of its preferences file, with a preview
    // first (the settings window's import button and the "import" command URL pass
    // VeljaPreferences::defaultFile()). Modal; starts the model when it has not started.
    void importFromVelja(const std::filesystem::path& file);
    VeljaImportFlow& veljaImport() { return *veljaImport_; }
    // Reads every file again and pushes it into the router.
    void reload();
    // Asks, then removes every rule with the rule's identifier.
    void confirmDeleteRule(const Rule& rule);
    // Asks before switching the history off.
    void setKeepHistory(bool on);
    void setAlternativeBrowser(const std::optional<BrowserTarget>& target);
    // Opens the link in the target without deciding and logs it ("opened by quillgate
    // action"); `done` gets the launch's failure (none on success) on the main thread.
    void open(const URL& url, const BrowserTarget& target, const std::optional<std::string>& sourceApp,
              std::function<void(const std::optional<std::string>&)> done);
    // Starts the target without a link; nothing is logged.
    void openBrowser(const BrowserTarget& target, std::function<void(const std::optional<std::string>&)> done);

    // Make this application the default browser or mail application. They return at
    // once; the desktop is asked on a worker, a failure is shown in an alert with the
    // desktop's own text, and either way the default status is read again. One request
    // runs at a time: a call while one runs is ignored (the desktop's helpers rewrite the
    // same files and fail when two runs meet).
    void makeDefaultBrowser();
    void makeDefaultMailApp();
    bool isMakingDefault() const { return makingDefault_; }
    // Starts a browser target without a link; a failure is shown.
    void openBrowser(const BrowserTarget& target);
    // A browser target's application icon, from its browser's desktop entry; the
    // generic icon for a browser that is not in the catalog.
    QIcon icon(const BrowserTarget& target) const;

    ModelConfig& config() { return *config_; }
    const ModelConfig& config() const { return *config_; }
    RoutingHost& routing() { return *routing_; }
    const RoutingHost& routing() const { return *routing_; }
    ServiceSchedule& services() { return *services_; }
    PickerOutcomes& outcomes() { return *outcomes_; }
    PickerQueue& picker() { return *parts_.picker; }
    LinkChoosers& choosers() { return *parts_.choosers; }
    SettingsWindow& settingsWindow() { return *parts_.settingsWindow; }
    SystemIntegration& integration() { return *parts_.integration; }
    Alerts& alerts() { return *parts_.alerts; }
    InterfaceFlags& defaults() { return *parts_.defaults; }

  Q_SIGNALS:
    // A make-default attempt has started.
    void makeDefaultStarted();
    // A make-default attempt has ended and the status was read again.
    void makeDefaultFinished();

  private:
    class PickerBridge;
    // The services and the router follow a settings change.
    void followSettings(const ModelConfig::SettingsChange& change);
    void makeDefault(void (SystemIntegration::*operation)(), const std::string& failure);

    Parts parts_;
    std::function<void()> launcherCommand_;
    std::function<void()> bounceCommand_;
    std::unique_ptr<ModelConfig> config_;
    std::unique_ptr<ServiceSchedule> services_;
    std::unique_ptr<RoutingHost> routing_;
    std::unique_ptr<PickerOutcomes> outcomes_;
    std::unique_ptr<VeljaImportFlow> veljaImport_;
    QThreadPool integrationWorker_;
    bool makingDefault_ = false;
    // Declared last: it goes first, so the picker sees the model gone while it closes.
    std::shared_ptr<PickerModel> pickerBridge_;
};

}  // namespace qg

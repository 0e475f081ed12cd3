#pragma once

#include "Model/LinkRequest.hpp"
#include "Pipeline/Decision.hpp"
#include "SettingsPanes/SettingsHost.hpp"
#include "app/Model/ModelConfig.hpp"
#include "app/Settings/ModelDesktopHost.hpp"

#include <QIcon>
#include <QObject>

#include <functional>

namespace qg {

class AppModel;

// The application model as the settings window reaches it: the view models' calls, the
// model's changes as this object's signals, and the few things only the widgets need.
// The tabs see nothing of the model but this.
class ModelSettingsHost : public QObject, public SettingsHost {
    Q_OBJECT
  public:
    explicit ModelSettingsHost(AppModel& model);

    const AppSettings& settings() const override;
    const RuleSet& rules() const override;
    const BrowserCatalog& catalog() const override;
    void updateSettings(const std::function<void(AppSettings&)>& change) override;
    void updateRules(const std::function<void(RuleSet&)>& change) override;
    void reload() override;
    const std::optional<std::string>& ruleToEdit() const override;
    void setRuleToEdit(std::optional<std::string> id) override;
    std::filesystem::path rulesFile() const override;
    std::optional<std::string> applicationName(const std::string& desktopID) const override;
    // Starts xdg-open with the file as its one argument.
    void openFile(const std::filesystem::path& file) override;
    void showFailure(const std::string& message, const std::string& detail) override;

    bool isDefaultBrowser() const override;
    // Read on a worker: the desktop's helpers may take a while.
    void refreshDefaultBrowserStatus() override;
    void makeDefaultBrowser() override;
    bool isMakingDefault() const;
    bool isLoginItem() const override;
    void setLoginItem(bool on) override;
    bool defaultBrowserCheckDisabled() const override;
    void setDefaultBrowserCheckDisabled(bool disabled) override;
    void setKeepHistory(bool on) override;
    void refreshPopularity(bool force) override;
    std::optional<Timestamp> popularityUpdatedAt() const override;
    std::optional<std::string> popularityError() const override;
    std::filesystem::path dataFolder() const override;
    std::vector<std::string> loadErrors() const override;
    void showInFileManager(const std::filesystem::path& path) override;

    const std::deque<LogEntry>& logEntries() const override;
    void refreshLog() override;
    void reopenElsewhere(const LogEntry& entry) override;
    void clearLog() override;

    const SignalIndex& signalIndex() const override;
    void rebuildIndex() override;
    // Whether an X server can be reached: window titles come from its window manager.
    bool canReadWindowTitles() const override;

    // The desktop's side of the same model (mail status, desktop entries, link types).
    DesktopHost& desktop() { return desktop_; }
    const DesktopHost& desktop() const { return desktop_; }

    // Whether the default-browser and mail statuses have been read at least once.
    bool defaultStatusKnown() const;
    // Why rules.json could not be read at the last load, if it could not.
    const std::optional<ModelConfig::FileProblem>& rulesProblem() const;
    QIcon browserIcon(const BrowserTarget& target) const;
    // The icon of the application a link came from, when it is an installed one.
    std::optional<QIcon> sourceAppIcon(const std::optional<std::string>& desktopID) const;
    // Imports Velja's settings from the file, with a preview first (modal).
    void importFromVelja(const std::filesystem::path& file);
    // Decides the request with the running router and the current context on the
    // router's thread; `done` gets the decision on the main thread. Nothing happens
    // before the model has started.
    void testLink(const LinkRequest& request, std::function<void(Decision)> done);

  Q_SIGNALS:
    void settingsChanged();
    void rulesChanged();
    void catalogChanged();
    void loadErrorsChanged();
    void ruleToEditChanged();
    void fileProblemsChanged();
    void entriesChanged();
    void indexChanged();
    void isDefaultBrowserChanged();
    void isDefaultMailAppChanged();
    void popularityChanged();
    // A request to become the default browser or mail application has started, and has
    // been answered.
    void makeDefaultStarted();
    void makeDefaultFinished();

  private:
    AppModel& model_;
    ModelDesktopHost desktop_;
};

}  // namespace qg

#pragma once

#include "SettingsPanes/SettingsHost.hpp"

namespace qg {

class AppModel;

// The application model as the settings window's view models reach it.
class ModelSettingsHost : public SettingsHost {
  public:
    explicit ModelSettingsHost(AppModel& model) : model_(model) {}

    const AppSettings& settings() const override;
    const RuleSet& rules() const override;
    const BrowserCatalog& catalog() const override;
    void updateSettings(const std::function<void(AppSettings&)>& change) override;
    void updateRules(const std::function<void(RuleSet&)>& change) override;
    void reload() override;
    const std::optional<std::string>& ruleToEdit() const override;
    void setRuleToEdit(std::optional<std::string> id) override;
    std::filesystem::path rulesFile() const override;
    std::optional<std::string> applicationName(const std::string& bundleID) const override;
    // Starts xdg-open with the file as its one argument.
    void openFile(const std::filesystem::path& file) override;
    void showFailure(const std::string& message, const std::string& detail) override;

    bool isDefaultBrowser() const override;
    // Read on a worker: the desktop's helpers may take a while.
    void refreshDefaultBrowserStatus() override;
    void makeDefaultBrowser() override;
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

    AppModel& model() { return model_; }

  private:
    AppModel& model_;
};

}  // namespace qg

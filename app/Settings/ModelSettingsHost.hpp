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

    AppModel& model() { return model_; }

  private:
    AppModel& model_;
};

}  // namespace qg

/*
 * Lets a test run settings code with no disk or desktop behind it: the test fills the public
 * fields, passes the object as a SettingsHost and reads the same fields back. The getters for
 * settings, rules and catalog return references into the object, so later updates show through
 * them and the object must outlive them. Updates run the caller's change before they return.
 */
#pragma once

#include "SettingsPanes/SettingsHost.hpp"

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qgtest {

// The application model as the settings view models see it, in memory: counts the
// updates, keeps the opened files and the failures shown, and has a fixed clock.
class FakeSettingsHost : public qg::SettingsHost {
  public:
    qg::AppSettings settingsValue;
    qg::RuleSet rulesValue;
    qg::BrowserCatalog catalogValue;
    std::optional<std::string> ruleToEditValue;
    std::filesystem::path rulesPath = "/nonexistent/rules.json";
    std::map<std::string, std::string> appNames;
    int settingsUpdates = 0;
    int rulesUpdates = 0;
    std::vector<std::filesystem::path> opened;
    std::optional<std::string> openFailure;
    std::vector<std::pair<std::string, std::string>> failures;
    // Stays put until a test assigns it; now() and the removal of expired rules both read it.
    qg::Timestamp clock = qg::Timestamp(std::chrono::seconds(1'800'000'000));

    const qg::AppSettings& settings() const override { return settingsValue; }
    const qg::RuleSet& rules() const override { return rulesValue; }
    const qg::BrowserCatalog& catalog() const override { return catalogValue; }
    void updateSettings(const std::function<void(qg::AppSettings&)>& change) override {
        ++settingsUpdates;
        // As the model does: once on its copy, then again on the settings the file holds.
        qg::AppSettings copy = settingsValue;
        // The change runs twice for one counted update, so it must not move out of its captures or
        // count on running once: one that appends to a captured list adds two entries. If it
        // throws here, settingsValue is still untouched.
        change(copy);
        change(settingsValue);
    }
    void updateRules(const std::function<void(qg::RuleSet&)>& change) override {
        ++rulesUpdates;
        change(rulesValue);
        // Any update drops the rules expired at `clock`, even ones the change did not touch;
        // moving the clock alone drops none.
        rulesValue = rulesValue.removingExpired(clock);
    }
    void reload() override {}
    const std::optional<std::string>& ruleToEdit() const override { return ruleToEditValue; }
    void setRuleToEdit(std::optional<std::string> id) override { ruleToEditValue = std::move(id); }
    std::filesystem::path rulesFile() const override { return rulesPath; }
    std::optional<std::string> applicationName(const std::string& desktopID) const override {
        auto it = appNames.find(desktopID);
        if (it == appNames.end()) return std::nullopt;
        return it->second;
    }
    void openFile(const std::filesystem::path& file) override {
        // Thrown before the file is noted, so `opened` holds only successful opens. The failure
        // repeats until the test clears it.
        if (openFailure) throw std::runtime_error(*openFailure);
        opened.push_back(file);
    }
    void showFailure(const std::string& message, const std::string& detail) override {
        failures.emplace_back(message, detail);
    }
    qg::Timestamp now() const override { return clock; }
    qg::Calendar calendar() const override { return {"UTC"}; }
};

}  // namespace qgtest

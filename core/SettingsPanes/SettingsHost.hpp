#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Model/Calendar.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"
#include "Support/Time.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qg {

// What the settings window's view models need of the application model: its state,
// read anew each time, and the operations that change it. Every change of the
// settings or the rules goes through the two update operations.
class SettingsHost {
  public:
    virtual ~SettingsHost() = default;

    virtual const AppSettings& settings() const = 0;
    virtual const RuleSet& rules() const = 0;
    virtual const BrowserCatalog& catalog() const = 0;
    // Applies the change, saves the file when the value changed, and follows it.
    virtual void updateSettings(const std::function<void(AppSettings&)>& change) = 0;
    // Applies the change, drops expired rules, saves rules.json and hands the rules on.
    virtual void updateRules(const std::function<void(RuleSet&)>& change) = 0;
    // Reads settings, rules and browsers again.
    virtual void reload() = 0;

    // The rule another part of the application wants opened in the rule editor.
    virtual const std::optional<std::string>& ruleToEdit() const = 0;
    virtual void setRuleToEdit(std::optional<std::string> id) = 0;

    virtual std::filesystem::path rulesFile() const = 0;
    // The display name of an installed application, by its identifier.
    virtual std::optional<std::string> applicationName(const std::string& bundleID) const = 0;
    // Hands the file to the desktop's default application for it; throws
    // std::runtime_error with a text for the user when that cannot be started.
    virtual void openFile(const std::filesystem::path& file) = 0;
    // A failed user action: an alert with a title and the error's text.
    virtual void showFailure(const std::string& message, const std::string& detail) = 0;

    virtual Timestamp now() const { return std::chrono::system_clock::now(); }
    virtual Calendar calendar() const { return Calendar::current(); }
};

// A form control's tie to one field of the settings: reading gives the model's value,
// each write is one settings update (the model saves only when the value changed).
template <class T>
class SettingBinding {
  public:
    SettingBinding(SettingsHost& host, T AppSettings::*field) : host_(host), field_(field) {}
    const T& get() const { return host_.settings().*field_; }
    // The change may be applied more than once (to the model's copy, then to the file's),
    // so it copies the value each time.
    void set(const T& value) const {
        host_.updateSettings([&](AppSettings& settings) { settings.*field_ = value; });
    }

  private:
    SettingsHost& host_;
    T AppSettings::*field_;
};

}  // namespace qg

#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/SignalIndex.hpp"
#include "Log/LogEntry.hpp"
#include "Model/Calendar.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"
#include "Support/Time.hpp"

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    virtual std::optional<std::string> applicationName(const std::string& desktopID) const = 0;
    // Hands the file to the desktop's default application for it; throws
    // std::runtime_error with a text for the user when that cannot be started.
    virtual void openFile(const std::filesystem::path& file) = 0;
    // A failed user action: an alert with a title and the error's text.
    virtual void showFailure(const std::string& message, const std::string& detail) = 0;

    virtual Timestamp now() const { return std::chrono::system_clock::now(); }
    virtual Calendar calendar() const { return Calendar::current(); }

    // ---- The desktop's registrations and the application's own state (General tab).
    virtual bool isDefaultBrowser() const { return false; }
    // Reads the status again; the change is told when it comes.
    virtual void refreshDefaultBrowserStatus() {}
    // Asks the desktop; a failure is shown by the model, and the status is read again.
    virtual void makeDefaultBrowser() {}
    virtual bool isLoginItem() const { return false; }
    // Throws std::runtime_error with a text for the user when the entry cannot be changed.
    virtual void setLoginItem(bool on) { (void)on; }
    // The interface flag that turns the start-up default-browser question off.
    virtual bool defaultBrowserCheckDisabled() const { return false; }
    virtual void setDefaultBrowserCheckDisabled(bool disabled) { (void)disabled; }
    // Asks before turning the history off.
    virtual void setKeepHistory(bool on) { (void)on; }
    // Downloads the popularity list when it is stale, or at once when forced.
    virtual void refreshPopularity(bool force) { (void)force; }
    virtual std::optional<Timestamp> popularityUpdatedAt() const { return std::nullopt; }
    virtual std::optional<std::string> popularityError() const { return std::nullopt; }
    virtual std::filesystem::path dataFolder() const { return {}; }
    // The files' problems at the last load, each "NAME: TEXT".
    virtual std::vector<std::string> loadErrors() const { return {}; }
    // Opens the desktop's file manager on the folder (or the folder holding a file).
    virtual void showInFileManager(const std::filesystem::path& path) { (void)path; }

    // ---- The decision log (Log tab).
    // Every entry, newest first, as of the last refresh.
    virtual const std::deque<LogEntry>& logEntries() const {
        static const std::deque<LogEntry> none;
        return none;
    }
    virtual void refreshLog() {}
    // Offers the logged link again in the picker, as a new entry.
    virtual void reopenElsewhere(const LogEntry& entry) { (void)entry; }
    // Asks, then empties the log.
    virtual void clearLog() {}

    // ---- The signal index and what the session lets us read (Signals and Browsers tabs).
    virtual const SignalIndex& signalIndex() const {
        static const SignalIndex none;
        return none;
    }
    // Builds a new index off the main thread; a build overtaken by a newer one is dropped.
    virtual void rebuildIndex() {}
    // Whether the titles of other applications' windows can be read in this session.
    virtual bool canReadWindowTitles() const { return false; }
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

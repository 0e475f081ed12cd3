#pragma once

// Do-nothing versions of the application's desktop parts, for tests and benchmarks that
// put a model together without a desktop.
#include "app/Interfaces/BackgroundServices.hpp"
#include "app/Interfaces/LaunchChecks.hpp"
#include "app/Interfaces/LinkChoosers.hpp"
#include "app/Interfaces/SettingsWindow.hpp"
#include "app/Interfaces/ShellWindows.hpp"
#include "app/Interfaces/SystemIntegration.hpp"
#include "app/Model/AppModel.hpp"

#include <memory>

namespace qgtest {

// A desktop that knows nothing and registers nothing.
class StandInIntegration : public qg::SystemIntegration {
  public:
    bool isDefaultBrowser() override { return false; }
    bool isDefaultMailApp() override { return false; }
    void makeDefaultBrowser() override {}
    void makeDefaultMailApp() override {}
    void registerLoginItemOnce() override {}
    bool isLoginItem() override { return false; }
    void setLoginItem(bool) override {}
};

// The signal index as the application builds it, and no hot keys, clipboard or popularity list.
class IndexOnlyBackground : public qg::BackgroundServices {
  public:
    using qg::BackgroundServices::BackgroundServices;
    void applyHotKeys(const qg::AppSettings&) override {}
    void setClipboardWatching(bool) override {}
    std::optional<std::string> refreshPopularity(bool, const qg::AppSettings&) override { return std::nullopt; }
};

class StandInShellWindows : public qg::ShellWindows {
  public:
    void showLauncher() override {}
    void openClipboard(bool) override {}
    void reopenElsewhere(const qg::LogEntry&) override {}
    void showAbout() override {}
    void reportProblem() override {}
};

class StandInLaunchChecks : public qg::LaunchChecks {
  public:
    bool showWelcome() override { return false; }
    void askDefaultBrowser() override {}
    void offerImportIfNeeded() override {}
    void askAboutBrowserData() override {}
    void offerCrashReports() override {}
};

class StandInSettingsWindow : public qg::SettingsWindow {
  public:
    void show() override {}
};

// Takes no link: the model tells that it was not opened.
class StandInChoosers : public qg::LinkChoosers {
  public:
    bool mail(const qg::URL&) override { return false; }
    bool scheme(const qg::URL&) override { return false; }
};

// Gives every desktop part the model needs and `parts` lacks its do-nothing version.
inline void addStandIns(qg::AppModel::Parts& parts) {
    if (!parts.integration) parts.integration = std::make_unique<StandInIntegration>();
    if (!parts.background) parts.background = std::make_shared<IndexOnlyBackground>();
    if (!parts.settingsWindow && !parts.makeSettingsWindow)
        parts.settingsWindow = std::make_unique<StandInSettingsWindow>();
    if (!parts.choosers && !parts.makeChoosers) parts.choosers = std::make_unique<StandInChoosers>();
}

}  // namespace qgtest

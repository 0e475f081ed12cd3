#pragma once

#include "app/Interfaces/LaunchChecks.hpp"
#include "app/Shell/ProblemReporter.hpp"
#include "app/Shell/WelcomeWindow.hpp"

#include <filesystem>
#include <functional>

namespace qg {

class AppModel;
class InterfaceFlags;

// The start-up questions and windows of a freedesktop session: the welcome window,
// become the default browser, let QuillGate read browsers' profile folders it could
// not read (each question has a check box that stops it for good), and the offer of
// new crash reports. The import offer is the settings import's own, made once.
class DesktopLaunchChecks : public LaunchChecks {
  public:
    using FolderOpener = std::function<void(const std::filesystem::path&)>;
    // `openFolder` shows a folder in the file manager (default: the desktop's handler of folders).
    // `reporter` offers the crash reports (none: no offer).
    DesktopLaunchChecks(AppModel& model, InterfaceFlags& defaults, ProblemReporter* reporter = nullptr,
                        FolderOpener openFolder = {});

    bool showWelcome() override;
    void askDefaultBrowser() override;
    void askAboutBrowserData() override;
    void offerImportIfNeeded() override;
    void offerCrashReports() override;

    WelcomeWindowController& welcome() { return welcome_; }

  private:
    AppModel& model_;
    InterfaceFlags& defaults_;
    ProblemReporter* reporter_;
    FolderOpener openFolder_;
    WelcomeWindowController welcome_;
};

}  // namespace qg

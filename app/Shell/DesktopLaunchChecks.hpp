#pragma once

#include "app/Shell/LaunchChecks.hpp"

#include <filesystem>
#include <functional>

namespace qg {

class AppModel;
class UserDefaults;

// The start-up questions of a freedesktop session: become the default browser, and
// let QuillGate read browsers' profile folders it could not read. Each has a check
// box that stops it for good. The import offer is the settings import's own, made
// once. The welcome window and the crash-report offer are the stand-in's.
class DesktopLaunchChecks : public LaunchChecks {
  public:
    using FolderOpener = std::function<void(const std::filesystem::path&)>;
    // `openFolder` shows a folder in the file manager (default: the desktop's handler of folders).
    DesktopLaunchChecks(AppModel& model, UserDefaults& defaults, FolderOpener openFolder = {});

    void askDefaultBrowser() override;
    void askAboutBrowserData() override;
    void offerImportIfNeeded() override;

  private:
    AppModel& model_;
    UserDefaults& defaults_;
    FolderOpener openFolder_;
};

}  // namespace qg

#pragma once

#include "SettingsPanes/DesktopHost.hpp"

namespace qg {

class AppModel;

// The desktop and the application model as the Integration, Links and Link Types tabs
// reach them: the data folder, the mail status, this user's desktop entries, the link
// types' handlers (read through GIO, set with xdg-mime).
class ModelDesktopHost : public DesktopHost {
  public:
    explicit ModelDesktopHost(AppModel& model) : model_(model) {}

    std::filesystem::path dataFolder() const override;
    // Wayland when Qt runs on it or the session says so; X11 on an X server; else none.
    DesktopSession session() const override;
    // The way the copied-link watcher takes in this session.
    ClipboardReach clipboardReach() const override;
    bool isDefaultMailApp() const override;
    void makeDefaultMailApp() override;
    void refreshDefaultStatus() override;
    void reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                        const std::string& problem) override;
    std::vector<DesktopEntry> applications() const override { return installedApplications(); }
    // This user's desktop entries; safe on any thread.
    static std::vector<DesktopEntry> installedApplications();
    SchemeApps::HelperRun helper() const override;
    // Through GIO: the mimeapps.list files without a helper program.
    DefaultAppLookup defaultApps() const override;

  private:
    AppModel& model_;
};

}  // namespace qg

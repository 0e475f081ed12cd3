#pragma once

#include "Setup/XdgDefaults.hpp"
#include "app/Interfaces/SystemIntegration.hpp"

#include <filesystem>
#include <string>

namespace qg {

class InterfaceFlags;

// The freedesktop registrations: the default browser and mail application, read
// through GIO and set with xdg-settings and xdg-mime, starting at login through an
// XDG autostart entry. There is no updater here: the distribution updates the program.
class DesktopIntegration : public SystemIntegration {
  public:
    struct Setup {
        std::string desktopID;             // our desktop entry, "quillgate.desktop"
        std::string program;               // the running program's absolute path
        std::filesystem::path configHome;  // where "autostart/" is
        std::filesystem::path home;        // the user's home, for the installed-location test
        HelperRunner run;
        DefaultAppLookup defaults;  // none: xdg-mime through `run`
    };
    // The running program in this account's folders, the defaults read through GIO,
    // helpers under a 60 s limit.
    static Setup current();

    DesktopIntegration(Setup setup, InterfaceFlags& defaults);

    bool isDefaultBrowser() override;
    bool isDefaultMailApp() override;
    void makeDefaultBrowser() override;
    void makeDefaultMailApp() override;
    // Once per user: when the program runs from an installed location, the autostart
    // entry is written (unless one is there already) and the flag is set; from any
    // other location nothing happens and the flag stays unset. Errors are ignored.
    void registerLoginItemOnce() override;
    bool isLoginItem() override;
    void setLoginItem(bool on) override;

    std::filesystem::path autostartFile() const;

  private:
    // Through the helpers; returns once the desktop's lists name us (or after 2 s).
    void makeDefault(XdgDefaults::Role role);

    Setup setup_;
    DefaultAppLookup defaults_;
    InterfaceFlags& userDefaults_;
};

}  // namespace qg

#pragma once

#include "LinkPrep/ClipboardCleaning.hpp"
#include "Model/AlternativeModifier.hpp"
#include "Model/OpenIn.hpp"
#include "Model/TrayIconStyle.hpp"
#include "SettingsPanes/DesktopHost.hpp"
#include "SettingsPanes/SettingsHost.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Integration tab: the alternative browser and its keys, mail links with the
// remembered domains, where links open, copied-link cleaning, the tray icon and the
// other ways links come in. The settings are bindings; this holds the rest.
class IntegrationTabModel {
  public:
    struct BrowserOption {
        std::optional<BrowserTarget> target;  // none: show the picker
        std::string title;
    };
    struct Help {
        std::string symbol;
        std::string text;
        bool selectable = false;
    };

    IntegrationTabModel(SettingsHost& host, DesktopHost& desktop);

    // The tab comes on screen: how the clipboard is reached and the count of remembered mail
    // domains are read again, and the default status is refreshed.
    void shown();

    static std::string modifierTitle(AlternativeModifier modifier);
    bool actionEnabled() const;
    bool browserEnabled() const;
    // "None (show the picker)", then every target of the catalog.
    std::vector<BrowserOption> browserOptions() const;
    // The target's label, with its profile's accounts after " — ".
    std::string targetTitle(const BrowserTarget& target) const;
    // Why keys held while clicking and the global hot keys do nothing in this session.
    std::optional<std::string> keysNote() const;
    // That text, for a Wayland session.
    static std::string waylandKeysNote();
    // Why the window in front and the source window are known only for XWayland windows on a
    // Wayland desktop that does not tell other programs' windows.
    static std::string waylandWindowsNote();

    bool isDefaultMailApp() const { return desktop_.isDefaultMailApp(); }
    void makeDefaultMailApp() { desktop_.makeDefaultMailApp(); }
    int64_t rememberedMail() const { return rememberedMail_; }
    // Reads the count again (the file changed).
    void readRememberedMail();
    std::string rememberedText() const;
    bool canForgetMail() const { return rememberedMail_ > 0; }
    // Empties "mail-routes.json". When it cannot be written the failure is shown and the
    // count stays as it was: the routes are still remembered.
    void forgetAllMail();

    // New tab and new window. A browser's current tab cannot be replaced here and a browser
    // started here comes to the front: a stored "current tab" or "in the background" is
    // kept in the file and not offered.
    static std::vector<std::pair<OpenIn, std::string>> openInOptions();
    static bool offersBackground();
    static std::string openOptionsCaption();

    // What copied-link cleaning does in a session, by how copies made elsewhere reach QuillGate.
    static StatusLine clipboardStatus(ClipboardReach reach);
    ClipboardReach clipboardReach() const { return clipboard_; }
    // The status row while copied-link cleaning is on; nothing while it is off.
    std::optional<StatusLine> clipboardRow() const;
    void readClipboardReach() { clipboard_ = desktop_.clipboardReach(); }

    // The warning shown while the tray icon is hidden.
    std::optional<std::string> trayIconWarning() const;
    static std::string styleTitle(TrayIconStyle style);

    static std::vector<Help> otherApps();

  private:
    SettingsHost& host_;
    DesktopHost& desktop_;
    ClipboardReach clipboard_;
    int64_t rememberedMail_ = 0;
};

}  // namespace qg

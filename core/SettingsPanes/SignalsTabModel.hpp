#pragma once

#include "SettingsPanes/SettingsHost.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Signals tab: the sources of a decision with their switches, the browsers whose
// data the account may not read, whether window titles can be read in this session,
// and the signal index with the sources it could not read. Only the window-title
// check is the tab's own state; it is made again when the tab is shown, when the
// application becomes active, on "Check Again" and when the switch is turned on.
class SignalsTabModel {
  public:
    explicit SignalsTabModel(SettingsHost& host) : host_(host) {}

    void appear() { recheckWindowTitles(); }
    void applicationActivated() { recheckWindowTitles(); }

    // The text above the guide while some browser's data is withheld, else nothing.
    std::optional<std::string> withheldText() const;
    // The folder the guide's "Open Folder" shows: the first withheld browser's data
    // folder, else the profile folder of the first source the index could not read.
    std::optional<std::filesystem::path> guideFolder() const;
    void openGuideFolder() {
        if (auto folder = guideFolder()) host_.showInFileManager(*folder);
    }
    // Reads the catalog again (and so builds a new index).
    void checkAgain() { host_.reload(); }

    // Writes the setting; turning it on checks the session again.
    void setUseSourceWindow(bool on);
    // The status below the switch, shown while it is on.
    bool windowStatusShown() const { return host_.settings().useSourceWindow; }
    bool windowTitlesReadable() const { return windowTitles_; }
    void recheckWindowTitles() { windowTitles_ = host_.canReadWindowTitles(); }

    // "N sites indexed, updated TIME".
    std::string indexStatus() const;
    std::vector<std::string> issueLines() const;
    // The guide for unreadable data follows the issue lines while there are any.
    bool dataGuideShown() const { return !host_.signalIndex().issues.empty(); }
    void rebuildIndex() { host_.rebuildIndex(); }

  private:
    SettingsHost& host_;
    bool windowTitles_ = false;
};

}  // namespace qg

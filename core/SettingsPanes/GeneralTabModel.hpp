#pragma once

#include "SettingsPanes/SettingsHost.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qg {

// The General tab: the default browser and the start-up check, starting at login,
// the routing and picker options, the launcher's search address, the popularity list
// and the data folder with its load errors. Everything but the login entry's state is
// the model's; the login entry's state is read again whenever the tab is shown and
// after each change.
class GeneralTabModel {
  public:
    static constexpr int64_t minVisibleCount = 4, maxVisibleCount = 20;
    static constexpr int64_t minRetentionDays = 1, maxRetentionDays = 365;

    explicit GeneralTabModel(SettingsHost& host) : host_(host) {}

    // The tab came on screen: the default status, the login entry and the check flag are read again.
    void appear();

    bool isDefaultBrowser() const { return host_.isDefaultBrowser(); }
    void makeDefaultBrowser() { host_.makeDefaultBrowser(); }
    // "Check at startup …": the negation of the interface flag.
    bool checkDefault() const { return checkDefault_; }
    void setCheckDefault(bool on);

    bool openAtLogin() const { return openAtLogin_; }
    // Writes or removes the autostart entry unless it is already as asked, then reads
    // it again. A failure's text stays until a later change succeeds.
    void setOpenAtLogin(bool on);
    const std::optional<std::string>& loginError() const { return loginError_; }

    // Within the steppers' ranges.
    void setVisibleCount(int64_t count);
    void setRetentionDays(int64_t days);
    std::string visibleCountLabel() const;
    std::string retentionLabel() const;
    // "Automatic" (0), then 1 to 4.
    static std::vector<std::pair<int64_t, std::string>> columnOptions();
    // Sorting by use and the retention follow the history: disabled while none is kept.
    bool historyOptionsEnabled() const { return host_.settings().keepHistory; }
    bool neverKeepHistory() const { return !host_.settings().keepHistory; }
    // Asks first when the history is to be switched off.
    void setNeverKeepHistory(bool never) { host_.setKeepHistory(!never); }

    static std::string searchCaption();
    // Next to the picker's position on a Wayland session, where a program cannot learn
    // where the pointer is.
    static std::string waylandPositionNote();

    // "Not downloaded yet" or "Last updated …".
    std::string popularityStatus() const;
    const std::optional<std::string> popularityError() const { return host_.popularityError(); }
    // Downloads the list now, whatever the setting and the list's age.
    void updatePopularityNow() { host_.refreshPopularity(true); }

    std::string dataFolder() const { return host_.dataFolder().string(); }
    std::vector<std::string> loadErrors() const { return host_.loadErrors(); }
    void showDataFolder() { host_.showInFileManager(host_.dataFolder()); }
    void reload() { host_.reload(); }

  private:
    void readLoginItem() { openAtLogin_ = host_.isLoginItem(); }

    SettingsHost& host_;
    bool openAtLogin_ = false;
    bool checkDefault_ = true;
    std::optional<std::string> loginError_;
};

}  // namespace qg

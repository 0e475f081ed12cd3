#pragma once

#include "SettingsPanes/SettingsTabs.hpp"

namespace qg {

// The one settings window: shown on demand, created on first use.
class SettingsWindow {
  public:
    virtual ~SettingsWindow() = default;
    virtual void show() = 0;
    // Shown on the tab; a window without tabs is only shown.
    virtual void showTab(SettingsTab tab) {
        (void)tab;
        show();
    }
};

}  // namespace qg

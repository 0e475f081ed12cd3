#pragma once

namespace qg {

// The one settings window: shown on demand, created on first use.
class SettingsWindow {
  public:
    virtual ~SettingsWindow() = default;
    virtual void show() = 0;
};

}  // namespace qg

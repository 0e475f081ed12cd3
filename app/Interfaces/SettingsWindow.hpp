#pragma once

namespace qg {

// The one settings window: shown on demand, created on first use. The stand-in shows nothing.
class SettingsWindow {
  public:
    virtual ~SettingsWindow() = default;
    virtual void show() {}
};

}  // namespace qg

#pragma once

#include "app/Platform/DesktopPlatform.hpp"
#include "app/Platform/GlobalHotKeys.hpp"

#include <functional>
#include <memory>

namespace qg {

class PortalShortcuts;
class X11HotKeys;

// The hot keys on a freedesktop session: where the application's windows are Wayland
// clients, the desktop portal's shortcuts, bound once; elsewhere keys grabbed on the X
// server. Nothing is connected before a key's setting is first on.
class LinuxHotKeys : public SessionHotKeys {
  public:
    LinuxHotKeys();
    ~LinuxHotKeys() override;
    void apply(const AppSettings& settings, std::function<void()> launcher, std::function<void()> bounce) override;

  private:
    void bindPortal();

    std::function<void()> launcherAction_, bounceAction_;
    std::unique_ptr<X11HotKeys> grabber_;  // made at the first registration
    std::unique_ptr<GlobalHotKeys> hotKeys_;
    // A press of the portal's shortcut runs its action while the key's setting is on.
    std::unique_ptr<PortalShortcuts> portal_;
    bool launcherOn_ = false, bounceOn_ = false;
};

}  // namespace qg

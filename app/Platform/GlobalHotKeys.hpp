#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qg {

struct AppSettings;

// One application-wide key: an X11 key symbol with modifier bits (ShiftMask 0x1,
// ControlMask 0x4, Mod1/Alt 0x8, Mod4/Super 0x40).
struct HotKey {
    unsigned keysym = 0;
    unsigned modifiers = 0;
    uint32_t id = 0;
    bool operator==(const HotKey&) const = default;
};

// What grabs and releases a key on the desktop.
class KeyGrabber {
  public:
    virtual ~KeyGrabber() = default;
    // False when the desktop refuses (another client holds it, no global grabs).
    virtual bool grab(const HotKey& key) = 0;
    virtual void release(const HotKey& key) = 0;
};

// The two hot keys: the launcher (Alt+Super+L) and the front-tab bounce (Ctrl+Alt+B),
// each registered while its setting is on. A refused grab leaves the key inactive
// with its action kept, so switching the setting off and on retries it.
class GlobalHotKeys {
  public:
    static constexpr HotKey launcherKey{0x006c, 0x40 | 0x08, 1};  // XK_l
    static constexpr HotKey bounceKey{0x0062, 0x08 | 0x04, 2};    // XK_b

    explicit GlobalHotKeys(KeyGrabber& grabber) : grabber_(grabber) {}

    // Brings both keys in line with the settings.
    void apply(const AppSettings& settings, std::function<void()> launcher, std::function<void()> bounce);
    void registerKey(const HotKey& key, std::function<void()> action);
    void unregisterKey(const HotKey& key);
    // Runs the action of a pressed key, if it has one.
    void pressed(uint32_t id) const;

    bool isGrabbed(uint32_t id) const { return grabbed_.count(id) > 0; }
    bool hasAction(uint32_t id) const { return actions_.count(id) > 0; }

  private:
    KeyGrabber& grabber_;
    std::map<uint32_t, std::function<void()>> actions_;
    std::map<uint32_t, HotKey> grabbed_;
};

}  // namespace qg

#pragma once

#include "app/Platform/WindowSystem.hpp"
#include "app/Platform/Workspace.hpp"

#include <QtGlobal>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class QWindow;

namespace qg {

struct AppSettings;

// The two global hot keys as the session offers them (grabbed on an X server, bound
// through the desktop portal on Wayland).
class SessionHotKeys {
  public:
    virtual ~SessionHotKeys() = default;
    // Brings both keys in line with the settings; a press runs the action of its key
    // while the key's setting is on.
    virtual void apply(const AppSettings& settings, std::function<void()> launcher, std::function<void()> bounce) = 0;
};

// The clipboard or the primary selection as the compositor's protocol for clipboard tools
// gives it to a program without a window, whatever window is in front.
class ToolClipboard {
  public:
    virtual ~ToolClipboard() = default;
    // The types it is offered as; empty when it holds nothing.
    virtual std::vector<std::string> types() = 0;
    // Its content as `type`, at most `cap` bytes; nothing when it could not be read.
    virtual std::optional<std::string> read(const std::string& type, std::size_t cap) = 0;
    // Its content as UTF-8 text, at most `cap` bytes; nothing when no text type was handed over.
    virtual std::optional<std::string> readText(std::size_t cap) = 0;
};

// What the application asks of the desktop's window system, behind one interface: the
// folders of app/ outside Platform/ ask this and know no window system's own classes.
class DesktopPlatform {
  public:
    // The platform of this build for this session, made at the first call (main thread).
    static DesktopPlatform& current();
    virtual ~DesktopPlatform() = default;

    WindowSystems windowSystems() const { return WindowSystems::detect(); }
    // Whether the application's windows are Wayland clients: they cannot learn where the
    // pointer is nor move themselves, and a menu of theirs comes up as a window of its own.
    bool waylandClient() const { return windowSystems().windows == WindowSystem::wayland; }

    // Before Qt starts: picks Qt's offscreen platform where no display is named, and
    // begins what the workspace connects to, so that it need not wait for it later.
    virtual void prepare() = 0;
    // The desktop's workspace, made over what `prepare` began (once, after Qt started).
    virtual std::unique_ptr<Workspace> workspace() = 0;
    // The clipboard (or with `primary` the primary selection) through the clipboard tools'
    // protocol, without Qt; nothing where the session does not offer it.
    virtual std::unique_ptr<ToolClipboard> clipboardTools(bool primary) = 0;
    // Sounds the desktop's bell without Qt (the X server's bell; nothing without one).
    virtual void bell() = 0;
    // The global hot keys of this session; they connect to nothing until switched on.
    virtual std::unique_ptr<SessionHotKeys> hotKeys() = 0;

    // Whether windows can be shown at all (not on the offscreen or minimal platforms).
    virtual bool showsWindows() const = 0;
    // Whether the see-through parts of a window are blended with what lies beneath it.
    virtual bool blendsTranslucency() const = 0;

    // Lets the next window this process activates take the focus with `token` (nothing
    // for no token, or where windows take the focus without one).
    virtual void offerActivation(const std::string& token) = 0;
    // A fresh activation token for a program started on the user's behalf from `window`;
    // empty where none is needed or the desktop gives none.
    virtual std::string requestActivation(QWindow* window, const std::string& appID) = 0;

    // Whether the window in front and other programs' windows are known in this session.
    virtual bool knowsWindows() = 0;
    // Whether other programs' window titles can be read.
    virtual bool readsWindowTitles() = 0;
    // The titles of a process's windows in list order, blank ones left out; empty where
    // they cannot be read or for a process identifier below 1.
    virtual std::vector<std::string> windowTitles(pid_t pid) = 0;

    // The desktop's windows as a panel appeared: asked each time, how the window that took
    // the focus since took it when not by the user's doing ("a new window", ...; nothing:
    // the user's doing); and the focus given back to a panel.
    struct WindowsAtShow {
        std::function<std::optional<std::string>()> focusTakenByProgram;
        std::function<void(QWidget*)> takeFocusBack;
    };
    // Remembers the windows each time it is called (all calls share one connection, made
    // at the first); an empty answer where the desktop does not tell.
    virtual std::function<WindowsAtShow()> windowsAtShow() = 0;

    // The ANSI position code of a key event's native scan code; 0xFFFF when it has none, or
    // when the keymap in force numbers its keys otherwise than by their places (a typing
    // tool's, an on-screen keyboard's).
    virtual std::uint16_t keyPosition(quint32 nativeScanCode) const = 0;
    // Starts following the keymap `keyPosition` asks about; called before a panel that
    // reads keys by position is shown.
    virtual void watchKeymap() {}
    // Whether Caps Lock is on, by a key event's native modifiers.
    virtual bool capsLock(quint32 nativeModifiers) const = 0;
};

}  // namespace qg

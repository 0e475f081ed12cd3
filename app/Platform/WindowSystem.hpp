#pragma once

namespace qg {

enum class WindowSystem { none, x11, wayland };

// Where the application runs, told by one rule for every part that asks.
struct WindowSystems {
    // What Qt draws the application's windows on: an X server (xcb), a Wayland compositor,
    // or none (the offscreen and minimal platforms, or no application yet).
    WindowSystem windows = WindowSystem::none;
    // The session: Wayland where the windows are Wayland clients or the environment says
    // so (XDG_SESSION_TYPE=wayland, a WAYLAND_DISPLAY), whatever Qt draws on (XWayland
    // included); else X11 where the windows are on an X server; else none.
    WindowSystem session = WindowSystem::none;

    // Read from Qt's platform and the environment as they are now.
    static WindowSystems detect();
};

}  // namespace qg

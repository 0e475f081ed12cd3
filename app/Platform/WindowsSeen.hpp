#pragma once

#include "app/Platform/X11Desktop.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qg {

class ForeignToplevels;

// The desktop's windows as they were at one moment (when a panel appeared): tells
// whether the window that has the focus now took it by itself, by appearing or by its
// program asking for it, rather than by the user's click or key. Read from the window
// manager on X11 (EWMH: its client list and the activation requests programs send it),
// from the task-bar protocol on a wlroots compositor, which tells of windows that appear
// but not of requests: there any window that takes the focus may have asked for it.
class WindowsSeen {
  public:
    // The connection to ask through: nothing on Wayland (XWayland's windows are only some
    // of them) or without an X server.
    static std::shared_ptr<X11Desktop> connect();
    // The windows there are now.
    explicit WindowsSeen(std::shared_ptr<X11Desktop> desktop);
    // The same on a wlroots compositor, which tells of new windows but not of requests.
    explicit WindowsSeen(ForeignToplevels& toplevels);

    // How the active window took the focus when not by the user: "a new window", "a
    // window that asked for it"; nothing when the user gave it the focus (or no window has it:
    // the user clicked the desktop's background). On a wlroots compositor only the latter
    // is known to be the user's doing. A new window counts as seen from then
    // on, a request as answered: the next time that window takes the focus without
    // either, it is the user's doing.
    std::optional<std::string> focusTakenByProgram();
    // Gives the window the focus back, as a pager asks for it: the window manager's guard
    // against windows that take the focus would keep it from an application's own request.
    // Does nothing on Wayland, where only the window's own request can.
    void activate(X11Desktop::Window window);

  private:
    std::shared_ptr<X11Desktop> desktop_;
    ForeignToplevels* toplevels_ = nullptr;
    std::set<unsigned long> seen_;
    std::set<X11Desktop::Window> ours_;  // windows we asked the focus for
};

}  // namespace qg

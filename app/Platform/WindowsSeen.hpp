#pragma once

#include "app/Platform/X11Desktop.hpp"

#include <memory>
#include <set>

namespace qg {

// The desktop's windows as they were at one moment (when a panel appeared): tells
// whether the window that has the focus now came after it, and so took the focus by
// appearing rather than by the user's click. Read from the window manager's client list
// on X11 (EWMH).
class WindowsSeen {
  public:
    // The connection to ask through: nothing on Wayland (XWayland's windows are only some
    // of them) or without an X server.
    static std::shared_ptr<X11Desktop> connect();
    // The windows there are now.
    explicit WindowsSeen(std::shared_ptr<X11Desktop> desktop);

    // Whether the active window is one that was not there. Such a window counts as seen
    // from then on: the next time it takes the focus, it is the user's doing.
    bool focusOnNewWindow();
    // Gives the window the focus back, as a pager asks for it: the window manager's guard
    // against windows that take the focus would keep it from an application's own request.
    void activate(X11Desktop::Window window);

  private:
    std::shared_ptr<X11Desktop> desktop_;
    std::set<X11Desktop::Window> seen_;
};

}  // namespace qg

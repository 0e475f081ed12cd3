#pragma once

struct _XDisplay;

namespace qg {

// Whether the window system blends the see-through parts of a window with what lies
// beneath it. An X server does so only while a compositing manager runs; without one
// those parts come out black.
namespace Compositing {

// For the window system the application draws on: on X11 the answer of `x11` for Qt's
// own connection and default screen (false when Qt gives no connection); Wayland and
// the offscreen platform always blend.
bool active();
// Whether a compositing manager owns the selection _NET_WM_CM_S<screen> of the server.
bool x11(_XDisplay* display, int screen);

}  // namespace Compositing
}  // namespace qg

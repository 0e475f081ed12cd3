#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// A window sized and placed whole on the screen it is shown on, whatever the screen's
// size and scale: no larger than the screen's free area with the window's frame, its
// least size no larger either (its content scrolls where it cannot shrink further).
namespace qg::ScreenFit {

// The window's geometry without its frame on a screen's free area: `wanted` (the size
// and place it would take) shrunk to the area with the frame around it, and moved the
// least that brings it whole within the area.
QRect fitted(const QRect& area, const QRect& wanted, const QMargins& frame);
// The least size a window may be given on that area: its own least size, no larger than
// the area with the frame around it.
QSize least(const QRect& area, const QSize& least, const QMargins& frame);

// Sizes the window `preferred` (no frame), shrinking as far as `least`, centred on its
// parent window or else on the screen under the pointer, and keeps it whole there: once
// more when it is shown and the window system has put its frame around it, and when its
// screen, that screen's free area or its scale changes. The window's place on the screen
// is left to the compositor where clients do not place windows (Wayland).
void keepWhole(QWidget* window, const QSize& preferred, const QSize& least);

}  // namespace qg::ScreenFit

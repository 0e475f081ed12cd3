#pragma once

class QStyle;

// The keyboard focus drawn plainly on push buttons: a ring in the selection colour around
// the button that has the focus, default button or not, from the moment it has it (the
// desktop's style marks it only after a Tab, and barely on a default button, whose own
// outline looks the same). Main thread.
namespace qg::FocusRing {

// The application's style with the ring; the caller owns it.
QStyle* style();

// Makes it the application's style; once a QApplication exists.
void install();

}  // namespace qg::FocusRing

#pragma once

#include "Picker/PickerKeyHandling.hpp"

#include <QtGlobal>

class QKeyEvent;

namespace qg::PickerKeyEvent {

// The key press of a Qt key event in the picker's terms: the ANSI position code of the
// key the keymap names (a Latin letter, a digit, an editing key), else of the native scan
// code's position (so shortcuts stay on their keys in non-Latin layouts). Ctrl takes the
// part of Command, Alt of Option and Super of Control.
PickerKeyHandling::KeyPress keyPress(const QKeyEvent& event);

}  // namespace qg::PickerKeyEvent

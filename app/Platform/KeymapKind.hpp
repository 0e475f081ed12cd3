#pragma once

#include <string_view>

// Whether the keys the application gets come through a physical keyboard's keymap. There
// a key's code is its place on the keyboard: the code of the top-left key, 9, gives
// Escape. Typing tools and on-screen keyboards bring keymaps of their own that number the
// symbols they type 9, 10, 11…, so a code says nothing of a place there.
namespace qg::KeymapKind {

// Starts following the keymap the compositor gives the application's keyboard (Wayland;
// an X server is asked at each `physical`). Called before the keys that `physical` is
// asked about arrive; main thread only.
void watch();

// Whether the keymap in force is a physical keyboard's; true where it cannot be told.
bool physical();

// Whether an XKB keymap in text form gives Escape for the key code 9; false for text that
// is no keymap.
bool isPhysical(std::string_view keymap);

}  // namespace qg::KeymapKind

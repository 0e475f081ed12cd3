#pragma once

#include <cstdint>

namespace qg::X11KeyCodes {

// The ANSI position code of an X11 key code (evdev code + 8), so that shortcuts stay on
// their keys in non-Latin layouts; 0xFFFF when the key has none.
std::uint16_t position(std::uint32_t keycode);

// X11's LockMask among a key event's modifier bits.
inline constexpr std::uint32_t lockMask = 0x2;

}  // namespace qg::X11KeyCodes

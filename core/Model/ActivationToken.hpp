#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qg {

// The desktop's permission for the window that answers a launch to take the focus:
// an xdg-activation token on Wayland, a startup-notification id on X11. A launcher
// puts it in the environment of the program it starts; it is good for one window.
namespace ActivationToken {

// The variables that carry it: Wayland's, then X11's.
inline constexpr std::array<std::string_view, 2> variables{"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

// The token this process was started with (the first of `variables` that is set and
// not empty); empty when there is none.
std::string fromEnvironment();
// DESKTOP_STARTUP_ID of this process alone: on X11 it also names the launching program.
std::string startupIDFromEnvironment();

// The variables a program started for a launch gets: the token under both names, so
// that the program takes it whichever window system it uses. None for no token.
std::vector<std::pair<std::string, std::string>> environment(const std::string& token);

}  // namespace ActivationToken
}  // namespace qg

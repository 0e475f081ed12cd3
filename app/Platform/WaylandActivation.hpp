#pragma once

#include <string>

class QWindow;

namespace qg {

// Focus on Wayland: a window takes it only with an activation token the compositor
// made (xdg-activation-v1), handed on by the program that started the launch.
namespace WaylandActivation {

// Whether this process's windows are Wayland clients.
bool isWayland();

// Lets the next window this process activates take the focus with `token`: Qt's
// Wayland plugin takes it from XDG_ACTIVATION_TOKEN when a window is activated, and
// clears it. Nothing off Wayland or for no token.
void offer(const std::string& token);

// A fresh token for a program started on the user's behalf, asked of the compositor
// for `window`'s surface and the last input event this process received (the key or
// click that chose). Empty off Wayland, without a shown window, when the compositor
// has no xdg-activation, or when it does not answer.
std::string request(QWindow* window, const std::string& appID);

}  // namespace WaylandActivation
}  // namespace qg

#include "app/Platform/WindowsSeen.hpp"

#include "app/Platform/WaylandActivation.hpp"

namespace qg {

std::shared_ptr<X11Desktop> WindowsSeen::connect() {
    if (WaylandActivation::isWayland()) return nullptr;
    return X11Desktop::open();
}

WindowsSeen::WindowsSeen(std::shared_ptr<X11Desktop> desktop) : desktop_(std::move(desktop)) {
    for (auto window : desktop_->clients()) seen_.insert(window);
}

bool WindowsSeen::focusOnNewWindow() {
    const auto active = desktop_->activeWindow();
    // No window has the focus: the user clicked the desktop's background.
    if (!active) return false;
    return seen_.insert(*active).second;
}

void WindowsSeen::activate(X11Desktop::Window window) { desktop_->activateWindow(window); }

}  // namespace qg

#include "app/Platform/WindowsSeen.hpp"

#include "app/Platform/ForeignToplevels.hpp"
#include "app/Platform/WaylandActivation.hpp"

#include <algorithm>

namespace qg {

std::shared_ptr<X11Desktop> WindowsSeen::connect() {
    if (WaylandActivation::isWayland()) return nullptr;
    auto desktop = std::shared_ptr<X11Desktop>(X11Desktop::open());
    if (desktop) desktop->watchActivationRequests();
    return desktop;
}

WindowsSeen::WindowsSeen(std::shared_ptr<X11Desktop> desktop) : desktop_(std::move(desktop)) {
    for (auto window : desktop_->clients()) seen_.insert(window);
    desktop_->takeRequests();  // those made before are no concern of this panel
}

WindowsSeen::WindowsSeen(ForeignToplevels& toplevels) : toplevels_(&toplevels) {
    toplevels.update();
    for (uint64_t number = 1; number <= toplevels.lastNumber(); ++number) seen_.insert(number);
}

std::optional<std::string> WindowsSeen::focusTakenByProgram() {
    if (toplevels_) {
        toplevels_->update();
        const auto active = toplevels_->activeNumber();
        // No window has the focus: the user clicked the desktop's background.
        if (!active) return std::nullopt;
        if (seen_.insert(*active).second) return "a new window";
        // A window that was there may have asked for the focus (a running browser raising
        // its window, through the activation protocol or XWayland's request) or been given
        // it by the user: the compositor does not tell which, and the link is not lost on a guess.
        return "a window that was there, which may have asked for it";
    }
    // A request comes before the change it asks for: it is in by now.
    auto requests = desktop_->takeRequests();
    const auto active = desktop_->activeWindow();
    if (!active) return std::nullopt;
    const bool requested = std::find(requests.begin(), requests.end(), *active) != requests.end();
    if (seen_.insert(*active).second) return "a new window";
    if (requested && !ours_.contains(*active)) return "a window that asked for it";
    return std::nullopt;
}

void WindowsSeen::activate(X11Desktop::Window window) {
    if (!desktop_) return;
    ours_.insert(window);
    desktop_->activateWindow(window);
}

}  // namespace qg

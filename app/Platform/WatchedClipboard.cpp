#include "app/Platform/WatchedClipboard.hpp"

#include "app/Platform/DataControlClipboard.hpp"
#include "app/Platform/SystemClipboard.hpp"
#include "app/Platform/WaylandDisplay.hpp"
#include "app/Platform/WindowSystem.hpp"
#include "app/Platform/X11Clipboard.hpp"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace qg {

namespace {

bool waylandSession() { return WindowSystems::detect().session == WindowSystem::wayland; }

bool offersClipboardTools() {
    auto* display = WaylandDisplay::shared();
    return display && display->dataControl() && display->seat();
}

// Whether an X server (XWayland) answers; asked once, as starting one on demand is slow.
bool reachesXServer() {
    static const bool reached = [] {
        if (!std::getenv("DISPLAY")) return false;
        Display* display = XOpenDisplay(nullptr);
        if (!display) return false;
        XCloseDisplay(display);
        return true;
    }();
    return reached;
}

constexpr std::array<std::string_view, 7> protocolTargets{
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"};

}  // namespace

std::unique_ptr<WatchedClipboard> WatchedClipboard::open() {
    // The clipboard-tool protocol sees every copy on the seat, whatever Qt runs on: XWayland
    // of wlroots passes copies on to X clients only while one of their windows is in front.
    if (waylandSession())
        if (auto* display = WaylandDisplay::shared())
            if (auto clipboard = DataControlClipboard::open(*display)) return clipboard;
    // A Wayland client in the background is never handed the clipboard by Qt, and Qt's X11
    // clipboard changes forms (a browser's text/x-moz-url shows as a URI list and is offered
    // back without its title): the X server's clipboard is watched on a connection of ours.
    if (std::getenv("DISPLAY"))
        if (auto clipboard = X11Clipboard::open()) return clipboard;
    return std::make_unique<SystemClipboard>();
}

ClipboardReach WatchedClipboard::reach() {
    const WindowSystems systems = WindowSystems::detect();
    const bool xcb = systems.windows == WindowSystem::x11;
    if (systems.windows == WindowSystem::none) return ClipboardReach::none;
    if (waylandSession() && offersClipboardTools()) return ClipboardReach::clipboardTools;
    if (xcb) return waylandSession() ? ClipboardReach::xwayland : ClipboardReach::x11;
    return reachesXServer() ? ClipboardReach::xwayland : ClipboardReach::none;
}

bool WatchedClipboard::isProtocolTarget(std::string_view target) {
    return std::find(protocolTargets.begin(), protocolTargets.end(), target) != protocolTargets.end();
}

HeldContent::HeldContent(std::vector<ClipboardFlavour> flavours, const std::vector<std::string_view>& textTypes) {
    for (ClipboardFlavour& flavour : flavours) {
        if (std::find(textTypes.begin(), textTypes.end(), flavour.type) != textTypes.end()) {
            if (!text_) text_ = std::move(flavour.bytes);
        } else if (!bytes(flavour.type)) {
            others_.push_back(std::move(flavour));
        }
    }
    if (text_) textTypes_.assign(textTypes.begin(), textTypes.end());
    types_ = textTypes_;
    for (const ClipboardFlavour& flavour : others_) types_.push_back(flavour.type);
}

std::optional<std::string> HeldContent::bytes(std::string_view type) const {
    if (std::find(textTypes_.begin(), textTypes_.end(), type) != textTypes_.end()) return text_;
    for (const ClipboardFlavour& flavour : others_)
        if (flavour.type == type) return flavour.bytes;
    return std::nullopt;
}

}  // namespace qg

#include "app/Platform/Compositing.hpp"

#include "app/Platform/WindowSystem.hpp"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <string>

namespace qg::Compositing {

bool active() {
    if (WindowSystems::detect().windows != WindowSystem::x11) return true;
    auto* x11Application = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11Application ? x11Application->display() : nullptr;
    return display && x11(display, DefaultScreen(display));
}

bool x11(_XDisplay* display, int screen) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

}  // namespace qg::Compositing

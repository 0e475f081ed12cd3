#include "app/Platform/StartupFeedback.hpp"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

namespace qg::StartupFeedback {

std::string removeMessage(const std::string& id) {
    std::string text = "remove: ID=\"";
    for (char c : id) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

void answered(const std::string& token) {
    if (token.empty()) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    // The message goes to the root window in pieces of 20 bytes, the last one ending
    // with the text's NUL: the first piece as _NET_STARTUP_INFO_BEGIN, the rest as
    // _NET_STARTUP_INFO, each from a window of ours.
    const std::string text = removeMessage(token);
    const Window root = DefaultRootWindow(display);
    const Window sender = XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    const size_t length = text.size() + 1;
    for (size_t at = 0; at < length; at += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = sender;
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, text.c_str() + at, std::min<size_t>(20, length - at));
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XDestroyWindow(display, sender);
    XFlush(display);
}

}  // namespace qg::StartupFeedback

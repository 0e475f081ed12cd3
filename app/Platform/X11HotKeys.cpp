/*
 * Holds passive key grabs on the root window and turns the presses they bring in into calls of the
 * callback. The grab table mirrors what the server holds: a successful grab adds an entry, a
 * release removes it, and each press read from the socket is matched against it.
 */
#include "app/Platform/X11HotKeys.hpp"

#include "app/Platform/WindowSystem.hpp"

#include <QSocketNotifier>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace qg {

namespace {
// The lock modifiers a grab is repeated under: Caps Lock and Num Lock (Mod2).
constexpr unsigned lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Masks the lock bits out of a press before matching: Control with Caps Lock is 0x4 | 0x2 = 0x6
// and compares as 0x4.
constexpr unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// At file scope because an Xlib error handler gets no caller data.
bool refused = false;
int noteRefusal(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) refused = true;
    return 0;
}
}  // namespace

X11HotKeys::X11HotKeys(std::function<void(uint32_t)> pressed, QObject* parent)
    : QObject(parent), pressed_(std::move(pressed)) {
    if (!std::getenv("DISPLAY")) return;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11HotKeys::readEvents);
}

X11HotKeys::~X11HotKeys() {
    // The notifier watches the connection's descriptor, so it goes before the connection closes.
    notifier_.reset();
    if (display_) XCloseDisplay(display_);
}

bool X11HotKeys::available() {
    if (WindowSystems::detect().session == WindowSystem::wayland) return false;
    return std::getenv("DISPLAY") != nullptr;
}

bool X11HotKeys::grab(const HotKey& key) {
    if (!display_) return false;
    const KeyCode code = XKeysymToKeycode(display_, key.keysym);
    // Code 0 would mean AnyKey to XGrabKey and take the whole keyboard.
    if (code == 0) return false;
    const Window root = DefaultRootWindow(display_);
    // Errors of earlier requests reach the previous handler here, not the refusal flag.
    XSync(display_, False);
    refused = false;
    auto previous = XSetErrorHandler(noteRefusal);
    for (unsigned lock : lockVariants)
        XGrabKey(display_, code, key.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    // Grab errors arrive asynchronously; they must be in before the handler is restored.
    XSync(display_, False);
    XSetErrorHandler(previous);
    // One refused variant undoes them all, so a key is held under each lock state or not at all.
    if (refused) {
        for (unsigned lock : lockVariants) XUngrabKey(display_, code, key.modifiers | lock, root);
        XSync(display_, False);
        return false;
    }
    grabs_[key.id] = {code, key.modifiers};
    return true;
}

void X11HotKeys::release(const HotKey& key) {
    auto found = grabs_.find(key.id);
    if (!display_ || found == grabs_.end()) return;
    // Uses the stored code, since the keysym may map elsewhere by now.
    for (unsigned lock : lockVariants)
        XUngrabKey(display_, found->second.keycode, found->second.modifiers | lock, DefaultRootWindow(display_));
    XFlush(display_);
    grabs_.erase(found);
}

void X11HotKeys::readEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress) continue;
        const unsigned state = event.xkey.state & relevant;
        for (const auto& [id, grab] : grabs_) {
            if (grab.keycode != event.xkey.keycode || grab.modifiers != state) continue;
            // Run after the event has been read, never inside the read loop.
            QMetaObject::invokeMethod(
                this, [this, id = id] { pressed_(id); }, Qt::QueuedConnection);
        }
    }
}

}  // namespace qg

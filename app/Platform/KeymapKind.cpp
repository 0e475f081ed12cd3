#include "app/Platform/KeymapKind.hpp"

#include "app/Platform/WindowSystem.hpp"

#include <qpa/qplatformnativeinterface.h>
#include <QAbstractEventDispatcher>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qg::KeymapKind {

namespace {

constexpr xkb_keycode_t escapePlace = 9;

// The keymaps the compositor sends a keyboard of our own beside Qt's, on a queue of our own
// (Qt's dispatching never sees them). Libwayland puts each event read on its queue, so
// those that came before a key Qt reports wait there when that key is asked about. The
// keyboard is asked of a seat of our own, and only while the seat has one: asking a seat
// that never had a keyboard (a touch screen alone, a headless session before a typing
// tool joins) is an error that ends the connection.
struct WaylandKeymap {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    uint32_t seatVersion = 0;
    wl_keyboard* keyboard = nullptr;
    bool asked = false;  // a seat or keyboard was asked for and not sent yet
    std::optional<bool> physical;
};

void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* state = static_cast<WaylandKeymap*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        state->physical = false;
    } else if (void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0); mapped != MAP_FAILED) {
        // The text ends with a NUL, which is no part of it.
        std::string_view text(static_cast<const char*>(mapped), size);
        if (const auto end = text.find('\0'); end != std::string_view::npos) text = text.substr(0, end);
        state->physical = isPhysical(text);
        munmap(mapped, size);
    }
    close(fd);
}
void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener{keymap, enter, leave, key, modifiers, repeatInfo};

void capabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    auto* state = static_cast<WaylandKeymap*>(data);
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !state->keyboard) {
        state->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(state->keyboard, &keyboardListener, state);
        state->asked = true;
    } else if (!hasKeyboard && state->keyboard) {
        if (state->seatVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(state->keyboard);
        else
            wl_keyboard_destroy(state->keyboard);
        state->keyboard = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{capabilities, seatName};

// The first seat, as Qt's keys come from it.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* state = static_cast<WaylandKeymap*>(data);
    if (state->seat || std::string_view(interface) != wl_seat_interface.name) return;
    state->seatVersion = std::min<uint32_t>(version, WL_KEYBOARD_RELEASE_SINCE_VERSION);
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, state->seatVersion));
    wl_seat_add_listener(state->seat, &seatListener, state);
    state->asked = true;
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

WaylandKeymap& wayland() {
    static WaylandKeymap state;
    return state;
}

// Runs what came on the queue and sends what that asked for (the seat found, the keyboard
// it has). It runs whenever the main thread is about to wait, never reading from the
// connection itself (what it read would wait unseen by Qt's own thread): the keymap is
// there before the first key is asked about.
void dispatch(WaylandKeymap& state) {
    wl_display_dispatch_queue_pending(state.display, state.queue);
    if (std::exchange(state.asked, false)) wl_display_flush(state.display);
}

// The X server's keyboard mapping, asked afresh: the one a typing tool set is in force
// until another keyboard is used.
std::optional<bool> x11Physical() {
    static Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    int perCode = 0;
    KeySym* symbols = XGetKeyboardMapping(display, escapePlace, 1, &perCode);
    if (!symbols) return std::nullopt;
    const bool escape = perCode > 0 && symbols[0] == XK_Escape;
    XFree(symbols);
    return escape;
}

}  // namespace

void watch() {
    WaylandKeymap& state = wayland();
    if (state.registry || WindowSystems::detect().windows != WindowSystem::wayland) return;
    auto* native = QGuiApplication::platformNativeInterface();
    if (!native || QGuiApplication::platformName() != QLatin1String("wayland")) return;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (!display) return;
    state.display = display;
    state.queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), state.queue);
    state.registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(state.registry, &registryListener, &state);
    wl_display_flush(display);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp,
                     [] { dispatch(wayland()); });
}

bool physical() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return x11Physical().value_or(true);
    WaylandKeymap& state = wayland();
    if (!state.registry) return true;
    dispatch(state);
    return state.physical.value_or(true);
}

bool isPhysical(std::string_view keymap) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       xkb_context_unref);
    if (!context) return false;
    const std::string text(keymap);
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> compiled(
        xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!compiled) return false;
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(compiled.get(), escapePlace, 0, 0, &symbols);
    return count > 0 && symbols[0] == XKB_KEY_Escape;
}

}  // namespace qg::KeymapKind

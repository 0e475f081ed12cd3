#include "app/Platform/KeymapKind.hpp"

#include "app/Platform/WindowSystem.hpp"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>

namespace qg::KeymapKind {

namespace {

constexpr xkb_keycode_t escapePlace = 9;

// The keymaps the compositor sends a keyboard of our own beside Qt's, on a queue of our own
// (Qt's dispatching never sees them). Libwayland puts each event read on its queue, so
// those that came before a key Qt reports wait there when that key is asked about.
struct WaylandKeymap {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_keyboard* keyboard = nullptr;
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

WaylandKeymap& wayland() {
    static WaylandKeymap state;
    return state;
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
    if (state.keyboard || WindowSystems::detect().windows != WindowSystem::wayland) return;
    auto* native = QGuiApplication::platformNativeInterface();
    if (!native || QGuiApplication::platformName() != QLatin1String("wayland")) return;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* seat = static_cast<wl_seat*>(native->nativeResourceForIntegration("wl_seat"));
    if (!display || !seat) return;
    state.display = display;
    state.queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_seat*>(wl_proxy_create_wrapper(seat));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), state.queue);
    state.keyboard = wl_seat_get_keyboard(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_keyboard_add_listener(state.keyboard, &keyboardListener, &state);
    wl_display_flush(display);
}

bool physical() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return x11Physical().value_or(true);
    WaylandKeymap& state = wayland();
    if (!state.keyboard) return true;
    wl_display_dispatch_queue_pending(state.display, state.queue);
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

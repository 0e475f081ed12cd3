// Presses Return in every window of a process as soon as the window manager makes it the
// active window, without starting a program per window: a driver of panels that a
// keystroke closes, fast enough for thousands of them on a busy machine. The key goes to
// the window as a key press and release event; prints the window's id each time.
// Runs until the display closes or it is ended.
// Usage: qg-press-return PID
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of the window's property, or 0.
uint32_t cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
}

// The key code of the Return key symbol in the display's keyboard map.
xcb_keycode_t returnKey(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr),
        &std::free);
    if (!map) return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int code = 0; code < count; ++code)
        for (int column = 0; column < map->keysyms_per_keycode; ++column)
            if (symbols[code * map->keysyms_per_keycode + column] == 0xff0d)
                return xcb_keycode_t(setup->min_keycode + code);
    return 0;
}

void sendKey(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_keycode_t key, uint8_t type) {
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = key;
    event.time = XCB_CURRENT_TIME;
    event.root = root;
    event.event = window;
    event.child = XCB_WINDOW_NONE;
    event.same_screen = 1;
    const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
    xcb_send_event(c, 0, window, mask, reinterpret_cast<const char*>(&event));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: qg-press-return PID\n", stderr);
        return 2;
    }
    const uint32_t pid = uint32_t(std::strtoul(argv[1], nullptr, 10));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("qg-press-return: no display\n", stderr);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
    const xcb_keycode_t key = returnKey(c);
    if (!key) {
        std::fputs("qg-press-return: no Return key in the keyboard map\n", stderr);
        return 2;
    }
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    xcb_window_t pressed = XCB_WINDOW_NONE;  // the active window Return was pressed in
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == active;
        std::free(event);
        if (!property) continue;
        const xcb_window_t window = cardinal(c, root, active, XCB_ATOM_WINDOW);
        // Once per activation: a window shown again is active again after another one.
        if (window == pressed) continue;
        pressed = window;
        if (window == XCB_WINDOW_NONE || cardinal(c, window, wmPid, XCB_ATOM_CARDINAL) != pid) continue;
        sendKey(c, root, window, key, XCB_KEY_PRESS);
        sendKey(c, root, window, key, XCB_KEY_RELEASE);
        xcb_flush(c);
        std::printf("%u\n", window);
        std::fflush(stdout);
    }
    return 0;
}

// Waits on an X display for the first top-level window at least 32x32 to be mapped
// and prints the wall-clock time of its map (ns) and its size. Prints "ready" once it
// watches, so a caller can start the program it times only after that.
// Usage: qg-map-watch [TIMEOUT_SECONDS]
#include <xcb/xcb.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

long long now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    const int timeoutMs = (argc > 1 ? std::atoi(argv[1]) : 10) * 1000;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (const int failure = xcb_connection_has_error(c)) {
        std::fprintf(stderr, "qg-map-watch: no display (%s, connection error %d)\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "DISPLAY unset", failure);
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        std::fputs("qg-map-watch: cannot watch the root window\n", stderr);
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    const long long deadline = now() + timeoutMs * 1000000LL;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const long long at = now();
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            std::free(event);
            if (!mapped) continue;
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
            if (!geometry || geometry->width < 32 || geometry->height < 32) continue;
            std::printf("%lld %d %d\n", at, geometry->width, geometry->height);
            return 0;
        }
        if (xcb_connection_has_error(c)) return 2;
        poll(&pfd, 1, 100);
    }
    std::fputs("qg-map-watch: no window was mapped\n", stderr);
    return 1;
}

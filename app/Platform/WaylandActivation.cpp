#include "app/Platform/WaylandActivation.hpp"

#include "app/Platform/WindowSystem.hpp"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWindow>

#include <wayland-client.h>

#include "xdg-activation-v1-client.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qg::WaylandActivation {

namespace {

// What the registry and the token's answer bring, on a queue of our own so that
// Qt's dispatching never sees them.
struct Exchange {
    xdg_activation_v1* activation = nullptr;
    bool done = false;
    std::string token;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* exchange = static_cast<Exchange*>(data);
    if (!exchange->activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        exchange->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemoved};

void tokenDone(void* data, xdg_activation_token_v1*, const char* token) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->token = token ? token : "";
    exchange->done = true;
}

const xdg_activation_token_v1_listener tokenListener{tokenDone};

// A compositor answers a committed token at once; a few round trips allow for one
// that sends it a little later.
constexpr int roundTrips = 4;

}  // namespace

bool isWayland() { return WindowSystems::detect().windows == WindowSystem::wayland; }

void offer(const std::string& token) {
    if (token.empty() || !isWayland()) return;
    ::setenv("XDG_ACTIVATION_TOKEN", token.c_str(), 1);
}

std::string request(QWindow* window, const std::string& appID) {
    auto* native = QGuiApplication::platformNativeInterface();
    if (!isWayland() || !native || !window || !window->handle()) return {};
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* seat = static_cast<wl_seat*>(native->nativeResourceForIntegration("wl_seat"));
    const auto serial =
        static_cast<uint32_t>(reinterpret_cast<quintptr>(native->nativeResourceForIntegration("serial")));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (!display) return {};

    Exchange exchange;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &registryListener, &exchange);
    wl_display_roundtrip_queue(display, queue);
    if (exchange.activation) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(exchange.activation);
        xdg_activation_token_v1_add_listener(token, &tokenListener, &exchange);
        // The seat and serial of the input that chose show the compositor that the user
        // asked for the launch; the surface that it came from our window.
        if (seat && serial) xdg_activation_token_v1_set_serial(token, serial, seat);
        if (surface) xdg_activation_token_v1_set_surface(token, surface);
        if (!appID.empty()) xdg_activation_token_v1_set_app_id(token, appID.c_str());
        xdg_activation_token_v1_commit(token);
        for (int i = 0; i < roundTrips && !exchange.done; ++i)
            if (wl_display_roundtrip_queue(display, queue) < 0) break;
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(exchange.activation);
    }
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_display_flush(display);
    wl_event_queue_destroy(queue);
    return exchange.token;
}

}  // namespace qg::WaylandActivation

#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace qg {

// Client tables for the Wayland protocols that tools outside the window's own surface
// speak (clipboard tools, task bars), which this system's protocol packages do not
// describe. Each table lists a protocol's requests and events in their wire order, as
// the protocol defines them; the requests used here are sent through the helpers.
namespace WaylandBindings {

// The clipboard-tool protocol, in its two families: the wlroots one
// (zwlr_data_control_*_v1) and its standard successor (ext_data_control_*_v1), the same
// on the wire. A manager makes one device per seat, which announces each new clipboard
// content as an offer with its MIME types; reading an offer hands the content through
// a pipe; a source of our own replaces the content and is asked for it the same way.
struct DataControl {
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    uint32_t bindVersion;     // the version this side binds: the clipboard, not the primary selection, is watched
    uint32_t primaryVersion;  // the version that brought the primary selection
};
extern const DataControl wlrDataControl;
extern const DataControl extDataControl;

// Manager requests.
wl_proxy* createSource(wl_proxy* manager, const DataControl& family);
wl_proxy* getDevice(wl_proxy* manager, const DataControl& family, wl_seat* seat);
// Device, source and offer requests.
void setSelection(wl_proxy* device, wl_proxy* source);
void setPrimarySelection(wl_proxy* device, wl_proxy* source);
void offerType(wl_proxy* source, const char* mimeType);
void receive(wl_proxy* offer, const char* mimeType, int fd);
// The destructor request of a device, source, offer or manager (opcode 1 but for the
// manager's 2) and the proxy with it.
void destroyDevice(wl_proxy* device);
void destroySource(wl_proxy* source);
void destroyOffer(wl_proxy* offer);
void destroyManager(wl_proxy* manager);

// Listeners, in the protocol's event order.
struct DeviceListener {
    void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct SourceListener {
    void (*send)(void* data, wl_proxy* source, const char* mimeType, int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct OfferListener {
    void (*offer)(void* data, wl_proxy* offer, const char* mimeType);
};

// The task-bar protocol of wlroots compositors (zwlr_foreign_toplevel_manager_v1): the
// manager announces every toplevel window as a handle, which tells its title, app id
// and state and ends each batch of changes with done.
extern const wl_interface toplevelManager;
extern const wl_interface toplevelHandle;
inline constexpr uint32_t toplevelVersion = 3;
// The handle's state array holds these values.
inline constexpr uint32_t toplevelActivated = 2;
inline constexpr uint32_t toplevelFullscreen = 3;

void stopToplevels(wl_proxy* manager);  // the compositor answers with finished
void destroyToplevel(wl_proxy* handle);
// Asks the compositor to take the window out of fullscreen (a handle of version 2 and later).
void unsetFullscreen(wl_proxy* handle);

struct ToplevelManagerListener {
    void (*toplevel)(void* data, wl_proxy* manager, wl_proxy* handle);
    void (*finished)(void* data, wl_proxy* manager);
};
struct ToplevelListener {
    void (*title)(void* data, wl_proxy* handle, const char* title);
    void (*appID)(void* data, wl_proxy* handle, const char* appID);
    void (*outputEnter)(void* data, wl_proxy* handle, wl_proxy* output);
    void (*outputLeave)(void* data, wl_proxy* handle, wl_proxy* output);
    void (*state)(void* data, wl_proxy* handle, wl_array* state);
    void (*done)(void* data, wl_proxy* handle);
    void (*closed)(void* data, wl_proxy* handle);
    void (*parent)(void* data, wl_proxy* handle, wl_proxy* parent);
};

template <typename Listener>
void listen(wl_proxy* proxy, const Listener* listener, void* data) {
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(listener)), data);
}

}  // namespace WaylandBindings
}  // namespace qg

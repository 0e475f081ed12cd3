#include "app/Platform/WaylandBindings.hpp"

// A message's signature gives its arguments: n a new object, o an object (?o: or
// none), s a string, h a file descriptor, i an int, a an array; a leading digit is the
// version it came with. Its types name the interface of each n and o argument.

namespace qg::WaylandBindings {

namespace {
// The types of messages without object arguments (the tables are not written to).
const wl_interface* none[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

// The two clipboard-tool families differ only in their names and in the version that
// brought the primary selection.
#define QG_DATA_CONTROL_TABLES(family, prefix, primary, version)                                                     \
    namespace family {                                                                                               \
    extern const wl_interface manager, device, source, offer;                                                        \
    const wl_interface* sourceType[] = {&source};                                                                    \
    const wl_interface* deviceTypes[] = {&device, &wl_seat_interface};                                               \
    const wl_interface* offerType[] = {&offer};                                                                      \
    const wl_message managerRequests[] = {                                                                           \
        {"create_data_source", "n", sourceType}, {"get_data_device", "no", deviceTypes}, {"destroy", "", none}};     \
    const wl_message deviceRequests[] = {                                                                            \
        {"set_selection", "?o", sourceType}, {"destroy", "", none}, {"set_primary_selection", primary, sourceType}}; \
    const wl_message deviceEvents[] = {{"data_offer", "n", offerType},                                               \
                                       {"selection", "?o", offerType},                                               \
                                       {"finished", "", none},                                                       \
                                       {"primary_selection", primary, offerType}};                                   \
    const wl_message sourceRequests[] = {{"offer", "s", none}, {"destroy", "", none}};                               \
    const wl_message sourceEvents[] = {{"send", "sh", none}, {"cancelled", "", none}};                               \
    const wl_message offerRequests[] = {{"receive", "sh", none}, {"destroy", "", none}};                             \
    const wl_message offerEvents[] = {{"offer", "s", none}};                                                         \
    const wl_interface manager = {prefix "_manager_v1", version, 3, managerRequests, 0, nullptr};                    \
    const wl_interface device = {prefix "_device_v1", version, 3, deviceRequests, 4, deviceEvents};                  \
    const wl_interface source = {prefix "_source_v1", version, 2, sourceRequests, 2, sourceEvents};                  \
    const wl_interface offer = {prefix "_offer_v1", version, 2, offerRequests, 1, offerEvents};                      \
    }

QG_DATA_CONTROL_TABLES(wlr, "zwlr_data_control", "2?o", 2)
QG_DATA_CONTROL_TABLES(ext, "ext_data_control", "?o", 1)
#undef QG_DATA_CONTROL_TABLES

const DataControl wlrDataControl{&wlr::manager, &wlr::device, &wlr::source, &wlr::offer, 1, 2};
const DataControl extDataControl{&ext::manager, &ext::device, &ext::source, &ext::offer, 1, 1};

namespace {
uint32_t versionOf(wl_proxy* proxy) { return wl_proxy_get_version(proxy); }
}  // namespace

wl_proxy* createSource(wl_proxy* manager, const DataControl& family) {
    return wl_proxy_marshal_flags(manager, 0, family.source, versionOf(manager), 0, nullptr);
}

wl_proxy* getDevice(wl_proxy* manager, const DataControl& family, wl_seat* seat) {
    return wl_proxy_marshal_flags(manager, 1, family.device, versionOf(manager), 0, nullptr, seat);
}

void setSelection(wl_proxy* device, wl_proxy* source) {
    wl_proxy_marshal_flags(device, 0, nullptr, versionOf(device), 0, source);
}

void setPrimarySelection(wl_proxy* device, wl_proxy* source) {
    wl_proxy_marshal_flags(device, 2, nullptr, versionOf(device), 0, source);
}

void offerType(wl_proxy* source, const char* mimeType) {
    wl_proxy_marshal_flags(source, 0, nullptr, versionOf(source), 0, mimeType);
}

void receive(wl_proxy* offer, const char* mimeType, int fd) {
    wl_proxy_marshal_flags(offer, 0, nullptr, versionOf(offer), 0, mimeType, fd);
}

namespace {
void destroyWith(wl_proxy* proxy, uint32_t opcode) {
    wl_proxy_marshal_flags(proxy, opcode, nullptr, versionOf(proxy), WL_MARSHAL_FLAG_DESTROY);
}
}  // namespace

void destroyDevice(wl_proxy* device) { destroyWith(device, 1); }
void destroySource(wl_proxy* source) { destroyWith(source, 1); }
void destroyOffer(wl_proxy* offer) { destroyWith(offer, 1); }
void destroyManager(wl_proxy* manager) { destroyWith(manager, 2); }

// The task-bar protocol. Requests this side never sends are listed all the same: the
// opcodes are their places in the list.
namespace {
const wl_interface* handleType[] = {&toplevelHandle};
const wl_interface* seatType[] = {&wl_seat_interface};
const wl_interface* rectangleTypes[] = {&wl_surface_interface, nullptr, nullptr, nullptr, nullptr};
const wl_interface* outputType[] = {&wl_output_interface};

const wl_message managerRequests[] = {{"stop", "", none}};
const wl_message managerEvents[] = {{"toplevel", "n", handleType}, {"finished", "", none}};
const wl_message handleRequests[] = {{"set_maximized", "", none},
                                     {"unset_maximized", "", none},
                                     {"set_minimized", "", none},
                                     {"unset_minimized", "", none},
                                     {"activate", "o", seatType},
                                     {"close", "", none},
                                     {"set_rectangle", "oiiii", rectangleTypes},
                                     {"destroy", "", none},
                                     {"set_fullscreen", "2?o", outputType},
                                     {"unset_fullscreen", "2", none}};
const wl_message handleEvents[] = {{"title", "s", none},
                                   {"app_id", "s", none},
                                   {"output_enter", "o", outputType},
                                   {"output_leave", "o", outputType},
                                   {"state", "a", none},
                                   {"done", "", none},
                                   {"closed", "", none},
                                   {"parent", "3?o", handleType}};
}  // namespace

const wl_interface toplevelManager = {"zwlr_foreign_toplevel_manager_v1", 3, 1, managerRequests, 2, managerEvents};
const wl_interface toplevelHandle = {"zwlr_foreign_toplevel_handle_v1", 3, 10, handleRequests, 8, handleEvents};

void stopToplevels(wl_proxy* manager) { wl_proxy_marshal_flags(manager, 0, nullptr, versionOf(manager), 0); }

void destroyToplevel(wl_proxy* handle) { destroyWith(handle, 7); }

void unsetFullscreen(wl_proxy* handle) { wl_proxy_marshal_flags(handle, 9, nullptr, versionOf(handle), 0); }

}  // namespace qg::WaylandBindings

/*
 * Keeps a table of the compositor's windows, filled by protocol events as the connection is read.
 * Title, app id and states wait as pending in the window's `Handle` until `done` makes them
 * current together and settles which window is active. The callbacks get the object itself as
 * `data`, and `display_` is a reference, so the connection must outlive the object. Readers see
 * the events handled so far; `update` first brings them up to date.
 */
#include "app/Platform/ForeignToplevels.hpp"

#include <algorithm>

namespace qg {

using namespace WaylandBindings;

namespace {
// libwayland ends the process when an event meets a null handler, so events of no interest need
// one too.
void ignoreOutput(void*, wl_proxy*, wl_proxy*) {}
void ignoreParent(void*, wl_proxy*, wl_proxy*) {}
}  // namespace

std::unique_ptr<ForeignToplevels> ForeignToplevels::open(WaylandDisplay& display) {
    wl_proxy* manager = display.bindToplevels();
    if (!manager) return nullptr;
    return std::unique_ptr<ForeignToplevels>(new ForeignToplevels(display, manager));
}

ForeignToplevels::ForeignToplevels(WaylandDisplay& display, wl_proxy* manager) : display_(display), manager_(manager) {
    // Static because libwayland keeps the listener's address, not a copy.
    static const ToplevelManagerListener listener{&ForeignToplevels::toplevel, &ForeignToplevels::finished};
    listen(manager_, &listener, this);
    // The compositor announces the windows there are at once: they are known on return.
    display_.roundTrip();
}

ForeignToplevels::~ForeignToplevels() {
    for (auto& [handle, state] : handles_) destroyToplevel(handle);
    if (manager_) {
        stopToplevels(manager_);
        wl_proxy_destroy(manager_);
    }
    display_.flush();
}

void ForeignToplevels::toplevel(void* data, wl_proxy*, wl_proxy* handle) {
    // The order is that of the protocol's events, by which libwayland picks the entry;
    // `ignoreOutput` stands for both entering and leaving an output.
    static const ToplevelListener listener{
        &ForeignToplevels::title, &ForeignToplevels::appID,  &ignoreOutput, &ignoreOutput, &ForeignToplevels::state,
        &ForeignToplevels::done,  &ForeignToplevels::closed, &ignoreParent};
    auto* self = static_cast<ForeignToplevels*>(data);
    self->handles_[handle].number = ++self->announced_;
    listen(handle, &listener, self);
}

void ForeignToplevels::finished(void* data, wl_proxy* manager) {
    // The compositor sends no more windows; those known still tell their changes.
    auto* self = static_cast<ForeignToplevels*>(data);
    wl_proxy_destroy(manager);
    // Null tells the destructor that the manager is gone already.
    self->manager_ = nullptr;
}

void ForeignToplevels::title(void* data, wl_proxy* handle, const char* title) {
    static_cast<ForeignToplevels*>(data)->handles_[handle].pending.title = title ? title : "";
}

void ForeignToplevels::appID(void* data, wl_proxy* handle, const char* appID) {
    static_cast<ForeignToplevels*>(data)->handles_[handle].pending.appID = appID ? appID : "";
}

void ForeignToplevels::state(void* data, wl_proxy* handle, wl_array* state) {
    const auto* values = static_cast<const uint32_t*>(state->data);
    // `size` is in bytes: 8 means two states. The event carries the whole set, so a state not in
    // it is off.
    const auto* end = values + state->size / sizeof(uint32_t);
    Handle& window = static_cast<ForeignToplevels*>(data)->handles_[handle];
    window.activePending = std::find(values, end, toplevelActivated) != end;
    window.fullscreenPending = std::find(values, end, toplevelFullscreen) != end;
}

void ForeignToplevels::done(void* data, wl_proxy* handle) {
    // The changes before `done` come as one.
    auto* self = static_cast<ForeignToplevels*>(data);
    Handle& window = self->handles_[handle];
    window.shown = window.pending;
    window.fullscreen = window.fullscreenPending;
    // When the focus goes from A to B, either `done` may come first: once B's has set `active_` to
    // B, A's leaves it alone.
    if (window.activePending && self->active_ != handle) {
        self->active_ = handle;
        window.activation = ++self->activations_;
        // Emitted last, so a slot that asks `active` or `windows` finds the change made.
        Q_EMIT self->activated(window.shown);
    } else if (!window.activePending && self->active_ == handle) {
        self->active_ = nullptr;
    }
}

void ForeignToplevels::closed(void* data, wl_proxy* handle) {
    auto* self = static_cast<ForeignToplevels*>(data);
    if (self->active_ == handle) self->active_ = nullptr;
    self->handles_.erase(handle);
    destroyToplevel(handle);
}

std::optional<ForeignToplevels::Window> ForeignToplevels::active() const {
    auto found = handles_.find(active_);
    if (found == handles_.end()) return std::nullopt;
    return found->second.shown;
}

bool ForeignToplevels::leaveFullscreen() {
    update();
    auto found = handles_.find(active_);
    // The request exists from version 2 of the protocol; the first test also keeps a null
    // `active_` from the version call.
    if (found == handles_.end() || !found->second.fullscreen || wl_proxy_get_version(active_) < 2) return false;
    unsetFullscreen(active_);
    // Done once the compositor has answered, before a window of ours is mapped.
    display_.roundTrip();
    return true;
}

std::optional<uint64_t> ForeignToplevels::activeNumber() const {
    auto found = handles_.find(active_);
    if (found == handles_.end()) return std::nullopt;
    return found->second.number;
}

std::vector<ForeignToplevels::Window> ForeignToplevels::windows() const {
    std::vector<const Handle*> matching;
    for (const auto& [proxy, handle] : handles_) matching.push_back(&handle);
    // Activations 0, 3 and 1 come out as 3, 1, 0; those at 0 keep the map's order, which is by
    // proxy address.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Handle* a, const Handle* b) { return a->activation > b->activation; });
    std::vector<Window> windows;
    for (const Handle* handle : matching) windows.push_back(handle->shown);
    return windows;
}

}  // namespace qg

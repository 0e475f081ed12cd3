#include "app/Platform/WaylandDisplay.hpp"

#include "app/Platform/WindowSystem.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qg {

namespace {

// The globals seen in the first answer, bound once all are known (the order the
// compositor lists them in says nothing about which family to prefer).
struct Globals {
    uint32_t seat = 0;
    uint32_t wlrDataControl = 0, extDataControl = 0;
    uint32_t wlrVersion = 0, extVersion = 0;
};

}  // namespace

WaylandDisplay* WaylandDisplay::shared() {
    static std::unique_ptr<WaylandDisplay> display = [] {
        // Only a process whose windows are on the desktop (not on Qt's offscreen platform),
        // or a command-line program without windows, looks at the desktop's clipboard and windows.
        if (QCoreApplication::instance() && WindowSystems::detect().windows == WindowSystem::none)
            return std::unique_ptr<WaylandDisplay>();
        auto opened = connect();
        // Closed before the application's objects go, while the event loop still exists.
        if (opened && QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
                if (auto* self = shared()) self->notifier_.reset();
            });
        return opened;
    }();
    return display.get();
}

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect(const std::string& name, bool primarySelection) {
    const char* named = name.empty() ? std::getenv("WAYLAND_DISPLAY") : name.c_str();
    if (!named || !*named) return nullptr;
    wl_display* display = wl_display_connect(named);
    if (!display) return nullptr;
    std::unique_ptr<WaylandDisplay> self(new WaylandDisplay(display, primarySelection));
    if (!self->roundTrip()) return nullptr;
    return self;
}

WaylandDisplay::WaylandDisplay(wl_display* display, bool primarySelection) : display_(display) {
    static const wl_registry_listener listener{&WaylandDisplay::global, &WaylandDisplay::globalRemoved};
    registry_ = wl_display_get_registry(display_);
    Globals globals;
    wl_registry_add_listener(registry_, &listener, this);
    // The first round trip collects the globals.
    pending_ = &globals;
    wl_display_roundtrip(display_);
    pending_ = nullptr;
    if (globals.seat) seat_ = static_cast<wl_seat*>(wl_registry_bind(registry_, globals.seat, &wl_seat_interface, 1));
    if (globals.extDataControl || globals.wlrDataControl) {
        family_ = globals.extDataControl ? &WaylandBindings::extDataControl : &WaylandBindings::wlrDataControl;
        const uint32_t offered = globals.extDataControl ? globals.extVersion : globals.wlrVersion;
        uint32_t version = family_->bindVersion;
        if (primarySelection && offered >= family_->primaryVersion) {
            version = std::max(version, family_->primaryVersion);
            primarySelection_ = true;
        }
        dataControl_ = static_cast<wl_proxy*>(
            wl_registry_bind(registry_, globals.extDataControl ? globals.extDataControl : globals.wlrDataControl,
                             family_->manager, version));
    }
    // A command-line program without an event loop dispatches in its round trips.
    if (!QCoreApplication::instance()) return;
    notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, &WaylandDisplay::readEvents);
    // Events that came with an answer are read already and wait to be dispatched.
    QMetaObject::invokeMethod(this, &WaylandDisplay::readEvents, Qt::QueuedConnection);
}

WaylandDisplay::~WaylandDisplay() {
    notifier_.reset();
    if (dataControl_) WaylandBindings::destroyManager(dataControl_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void WaylandDisplay::global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandDisplay*>(data);
    if (std::strcmp(interface, WaylandBindings::toplevelManager.name) == 0 && !self->toplevelName_) {
        self->toplevelName_ = name;
        self->toplevelVersion_ = std::min(version, WaylandBindings::toplevelVersion);
    }
    auto* globals = static_cast<Globals*>(self->pending_);
    if (!globals) return;  // a seat or manager that comes later is not taken up
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) globals->seat = name;
    if (std::strcmp(interface, WaylandBindings::wlrDataControl.manager->name) == 0) {
        globals->wlrDataControl = name;
        globals->wlrVersion = version;
    }
    if (std::strcmp(interface, WaylandBindings::extDataControl.manager->name) == 0) {
        globals->extDataControl = name;
        globals->extVersion = version;
    }
}

void WaylandDisplay::globalRemoved(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WaylandDisplay*>(data);
    if (name == self->toplevelName_) self->toplevelName_ = 0;
}

wl_proxy* WaylandDisplay::bindToplevels() {
    if (!toplevelName_) return nullptr;
    auto* manager = static_cast<wl_proxy*>(
        wl_registry_bind(registry_, toplevelName_, &WaylandBindings::toplevelManager, toplevelVersion_));
    flush();
    return manager;
}

bool WaylandDisplay::roundTrip() { return wl_display_roundtrip(display_) >= 0; }

void WaylandDisplay::flush() { wl_display_flush(display_); }

bool WaylandDisplay::broken() const { return wl_display_get_error(display_) != 0; }

void WaylandDisplay::readEvents() {
    if (broken()) {
        if (notifier_) notifier_->setEnabled(false);
        return;
    }
    // Runs the listeners of what was read already, then reads what the socket holds
    // without waiting and runs theirs.
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    if (wl_display_read_events(display_) < 0) {
        if (notifier_) notifier_->setEnabled(false);
        return;
    }
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    if (broken() && notifier_) notifier_->setEnabled(false);
}

}  // namespace qg

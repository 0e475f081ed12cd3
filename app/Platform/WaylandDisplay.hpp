#pragma once

#include "app/Platform/WaylandBindings.hpp"

#include <QObject>

#include <memory>
#include <string>

class QSocketNotifier;

namespace qg {

// A connection of our own to the Wayland compositor, beside Qt's: it serves the
// protocols for tools (the clipboard, the windows of other programs), which need no
// window of ours, and works whatever platform Qt runs on (XWayland included). Its
// events are read and dispatched in the event loop of the thread that opened it.
class WaylandDisplay : public QObject {
    Q_OBJECT
  public:
    // The compositor WAYLAND_DISPLAY names, connected at the first call and kept for the
    // process (main thread only); nothing without one, or on Qt's offscreen platform. In a
    // program without a Qt application, it dispatches only in `roundTrip`.
    static WaylandDisplay* shared();
    // A connection to the named compositor (WAYLAND_DISPLAY for an empty name); nothing
    // when it cannot be reached. With `primarySelection`, the clipboard-tool manager is
    // bound in a version that also tells the primary selection, where one is offered.
    // Without a Qt application, events are dispatched only by `roundTrip`.
    static std::unique_ptr<WaylandDisplay> connect(const std::string& name = {}, bool primarySelection = false);
    ~WaylandDisplay() override;

    wl_display* display() const { return display_; }
    // The first seat the compositor announced; nothing when it has none.
    wl_seat* seat() const { return seat_; }
    // The clipboard-tool manager: the standard family where offered, else the wlroots
    // one; nothing when the compositor offers neither (GNOME).
    wl_proxy* dataControl() const { return dataControl_; }
    const WaylandBindings::DataControl* dataControlFamily() const { return family_; }
    // Whether the clipboard-tool manager was bound with the primary selection.
    bool offersPrimarySelection() const { return primarySelection_; }
    // The task-bar manager's global, bound by `bindToplevels`; 0 where not offered.
    bool offersToplevels() const { return toplevelName_ != 0; }
    // Binds a new task-bar manager; nothing where none is offered.
    wl_proxy* bindToplevels();

    // Sends the requests made so far and waits for the compositor to have handled them,
    // dispatching what it sends meanwhile; false once the connection is broken.
    bool roundTrip();
    void flush();
    bool broken() const;

  private:
    WaylandDisplay(wl_display* display, bool primarySelection);
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemoved(void* data, wl_registry* registry, uint32_t name);
    void readEvents();

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_proxy* dataControl_ = nullptr;
    const WaylandBindings::DataControl* family_ = nullptr;
    bool primarySelection_ = false;
    uint32_t toplevelName_ = 0, toplevelVersion_ = 0;
    void* pending_ = nullptr;  // the globals being collected while connecting
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qg

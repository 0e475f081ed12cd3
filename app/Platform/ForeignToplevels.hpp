#pragma once

#include "app/Platform/WaylandDisplay.hpp"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The toplevel windows of every program on a wlroots compositor, as task bars learn them:
// each window's app id (by convention its desktop entry's name) and title, and which
// one is active. Processes are not told, so windows are known by their app id.
class ForeignToplevels : public QObject {
    Q_OBJECT
  public:
    struct Window {
        std::string appID;
        std::string title;
        bool operator==(const Window&) const = default;
    };

    // Nothing where the compositor does not offer the protocol (GNOME, KDE).
    static std::unique_ptr<ForeignToplevels> open(WaylandDisplay& display);
    ~ForeignToplevels() override;

    // The active window, once the compositor has told of one.
    std::optional<Window> active() const;
    // All windows, the last activated first (those never activated last).
    std::vector<Window> windows() const;

    // Windows are numbered from 1 in the order the compositor announced them.
    // The number of the last one announced; 0: none.
    uint64_t lastNumber() const { return announced_; }
    // The active window's number; nothing when no window is active.
    std::optional<uint64_t> activeNumber() const;
    // Asks the compositor to take the active window out of fullscreen, where it is
    // fullscreen; true when it asked. A window mapped while another fills the screen is
    // shown behind it there.
    bool leaveFullscreen();

    // Waits for the compositor to have told of every change made so far.
    void update() { display_.roundTrip(); }

  Q_SIGNALS:
    // Another window became the active one.
    void activated(const qg::ForeignToplevels::Window& window);

  private:
    struct Handle {
        Window shown, pending;
        bool activePending = false;
        bool fullscreenPending = false, fullscreen = false;
        uint64_t activation = 0;  // when it last became active; 0: never
        uint64_t number = 0;
    };
    ForeignToplevels(WaylandDisplay& display, wl_proxy* manager);
    static void toplevel(void* data, wl_proxy* manager, wl_proxy* handle);
    static void finished(void* data, wl_proxy* manager);
    static void title(void* data, wl_proxy* handle, const char* title);
    static void appID(void* data, wl_proxy* handle, const char* appID);
    static void state(void* data, wl_proxy* handle, wl_array* state);
    static void done(void* data, wl_proxy* handle);
    static void closed(void* data, wl_proxy* handle);

    WaylandDisplay& display_;
    wl_proxy* manager_;
    std::map<wl_proxy*, Handle> handles_;
    wl_proxy* active_ = nullptr;
    uint64_t activations_ = 0;
    uint64_t announced_ = 0;
};

}  // namespace qg

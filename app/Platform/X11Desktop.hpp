#pragma once

#include "Context/DesktopIndex.hpp"
#include "Model/ModifierKeys.hpp"

#include <QObject>

#include <sys/types.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace qg {

// The window facts an EWMH window manager publishes on an X server: the active
// window, each window's process and title. Uses its own connection, so it works
// whatever Qt platform the application runs on; absent without an X server.
class X11Desktop : public QObject {
    Q_OBJECT
    struct Connection;

  public:
    using Window = unsigned long;

    // Nothing when no X server can be reached (no DISPLAY, Wayland without Xwayland).
    static std::unique_ptr<X11Desktop> open(const std::string& displayName = {});
    ~X11Desktop() override;

    // Connects on a thread of its own, so that a start need not wait for the server's
    // answers (the modifier mapping read there too); `take` waits for the connection and
    // makes the object on the calling thread.
    class Opening {
      public:
        explicit Opening(std::string displayName = {});
        Opening(Opening&&) noexcept;
        Opening& operator=(Opening&&) noexcept;
        ~Opening();
        std::unique_ptr<X11Desktop> take();

      private:
        std::future<std::unique_ptr<Connection>> connection_;
    };

    // The active window. Asked of the server, except right after `modifierKeys` while
    // activations are followed: that answer came after every change before it, so the
    // window known from the changes is the server's at that moment.
    std::optional<Window> activeWindow() const;
    std::optional<pid_t> windowPid(Window window) const;
    // _NET_WM_NAME (UTF-8), else WM_NAME; nothing when the window has neither.
    std::optional<std::string> windowTitle(Window window) const;
    // What the window says of its program: _GTK_APPLICATION_ID and WM_CLASS.
    WindowClass windowClass(Window window) const;
    // The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST).
    std::vector<Window> clients() const;
    // The process of the active window.
    std::optional<pid_t> activePid() const;
    // A title of the process's front window: the active window when it is that
    // process's and titled, else its topmost titled window. Blank titles count as none.
    std::optional<std::string> frontTitle(pid_t pid) const;
    // The class of the process's front window (the active window when it is that
    // process's, else its topmost one that tells a class); empty when it has none.
    WindowClass frontClass(pid_t pid) const;
    // The titles of the process's managed windows (_NET_CLIENT_LIST), in list order;
    // blank titles are left out.
    std::vector<std::string> windowTitles(pid_t pid) const;
    // The modifier keys held now, as the server reports the pointer's state: Shift,
    // Control, Alt as option, and Meta (else Super or Hyper) as command, as the keyboard
    // mapping places them. While activations are followed, the changes its answer read
    // in are taken at once (see `activeWindow`).
    ModifierKeys modifierKeys();
    // Asks the window manager to activate the process's topmost window; false when it has none.
    bool activate(pid_t pid) const;
    // Asks the window manager to activate the window, as a pager does (the user's request).
    void activateWindow(Window window) const;

    // Starts following changes of the active window (emits `activated`).
    void watchActivations();
    // Starts following the programs' requests to activate a window (the EWMH message
    // they send the window manager), kept for `takeRequests`.
    void watchActivationRequests();
    // The windows whose activation was asked for since the last call, in order; also
    // those asked for by this connection.
    std::vector<Window> takeRequests();

  Q_SIGNALS:
    void activated(pid_t pid);

  private:
    // With `keyboard`, the modifier mapping is read at once (else at the first `modifierKeys`).
    static std::unique_ptr<Connection> connectTo(const std::string& displayName, bool keyboard = false);
    explicit X11Desktop(std::unique_ptr<Connection> connection);
    void drain();
    void listen();
    std::unique_ptr<Connection> x_;
    long selected_ = 0;  // the event mask selected on the root window
    std::vector<Window> requests_;
    QSocketNotifier* notifier_ = nullptr;
    std::optional<Window> readActiveWindow() const;
    std::optional<Window> lastActive_;  // the last window announced by `activated`
    // While activations are followed: the active window as of the last changes taken, and
    // its process once read (both forgotten at each change); `synced_` says that the
    // server had nothing newer when they were last taken (until the next question).
    bool following_ = false;
    mutable std::optional<Window> active_;
    mutable std::optional<pid_t> activePid_;
    mutable bool synced_ = false;
};

}  // namespace qg

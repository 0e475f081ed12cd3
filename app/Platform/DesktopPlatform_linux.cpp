/*
 * Answers what the application asks of the desktop by passing each question to the X11 or Wayland
 * helper that can tell. One `LinuxPlatform` serves the whole process. `prepare` has to run before
 * Qt starts, since Qt reads the platform variable then; it leaves a connection opening in
 * `opening_`, which `workspace` takes over. The function from `windowsAtShow` connects when it is
 * first called, and prefers X11 to the Wayland window list.
 */
#include "app/Platform/DesktopPlatform.hpp"

#include "app/Platform/Compositing.hpp"
#include "app/Platform/DataControlClipboard.hpp"
#include "app/Platform/ForeignToplevels.hpp"
#include "app/Platform/KeymapKind.hpp"
#include "app/Platform/LinuxHotKeys.hpp"
#include "app/Platform/LinuxWorkspace.hpp"
#include "app/Platform/WaylandActivation.hpp"
#include "app/Platform/WaylandDisplay.hpp"
#include "app/Platform/WindowsSeen.hpp"
#include "app/Platform/X11Desktop.hpp"
#include "app/Platform/X11KeyCodes.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace qg {

namespace {

// A variable set to nothing counts as not set: `WAYLAND_DISPLAY=` gives false.
bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

class DataControlTools : public ToolClipboard {
  public:
    DataControlTools(std::unique_ptr<WaylandDisplay> display, std::unique_ptr<DataControlClipboard> clipboard)
        : display_(std::move(display)), clipboard_(std::move(clipboard)) {}

    std::vector<std::string> types() override { return clipboard_->types(); }
    std::optional<std::string> read(const std::string& type, std::size_t cap) override {
        return clipboard_->read(type, cap);
    }
    std::optional<std::string> readText(std::size_t cap) override { return clipboard_->readText(cap); }

  private:
    std::unique_ptr<WaylandDisplay> display_;
    std::unique_ptr<DataControlClipboard> clipboard_;  // declared last: gone before the connection it uses
};

// A freedesktop session: X11 through EWMH, Wayland through its compositors' protocols.
class LinuxPlatform : public DesktopPlatform {
  public:
    // Any one of the three variables, even an empty one, leaves the choice to Qt.
    void prepare() override {
        // Without a display the application still routes and logs links.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The workspace's own X connection is made while Qt starts.
        opening_.emplace();
    }

    std::unique_ptr<Workspace> workspace() override {
        if (!opening_) return std::make_unique<LinuxWorkspace>();
        auto made = std::make_unique<LinuxWorkspace>(std::move(*opening_));
        // Moving from an optional's value leaves it engaged; emptied here, a second call does not
        // build on an opening already given away.
        opening_.reset();
        return made;
    }

    std::unique_ptr<ToolClipboard> clipboardTools(bool primary) override {
        auto display = WaylandDisplay::connect({}, primary);
        if (!display) return nullptr;
        auto clipboard = DataControlClipboard::open(
            *display, primary ? DataControlClipboard::Selection::primary : DataControlClipboard::Selection::clipboard);
        // With no clipboard the connection just made ends here, as `display` still owns it.
        if (!clipboard) return nullptr;
        return std::make_unique<DataControlTools>(std::move(display), std::move(clipboard));
    }

    void bell() override {
        if (Display* display = XOpenDisplay(nullptr)) {
            // The 0 is relative to the keyboard's base volume, so the bell rings at that volume.
            XBell(display, 0);
            XFlush(display);
            XCloseDisplay(display);
        }
    }

    std::unique_ptr<SessionHotKeys> hotKeys() override { return std::make_unique<LinuxHotKeys>(); }

    bool showsWindows() const override {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }

    bool blendsTranslucency() const override { return Compositing::active(); }

    void offerActivation(const std::string& token) override { WaylandActivation::offer(token); }

    std::string requestActivation(QWindow* window, const std::string& appID) override {
        return WaylandActivation::request(window, appID);
    }

    bool knowsWindows() override { return LinuxWorkspace::knowsWindows(); }

    bool readsWindowTitles() override {
        // XWayland alone tells only its own windows' titles.
        return LinuxWorkspace::knowsWindows() && (X11Desktop::open() != nullptr || WaylandDisplay::shared());
    }

    std::vector<std::string> windowTitles(pid_t pid) override {
        if (pid < 1) return {};
        auto desktop = X11Desktop::open();
        if (!desktop) return {};
        return desktop->windowTitles(pid);
    }

    // The connections live in the returned function's own captures: copies made before the first
    // call each connect for themselves, later ones share what was found.
    std::function<WindowsAtShow()> windowsAtShow() override {
        // One connection for every panel, made when the first is shown.
        return [desktop = std::shared_ptr<X11Desktop>(), toplevels = std::shared_ptr<ForeignToplevels>(),
                connected = false]() mutable -> WindowsAtShow {
            // The flag is set before trying, so a desktop that gave no connection is not asked
            // again and later calls return the empty answer.
            if (!std::exchange(connected, true)) {
                desktop = WindowsSeen::connect();
                if (auto* display = WaylandActivation::isWayland() ? WaylandDisplay::shared() : nullptr)
                    toplevels = ForeignToplevels::open(*display);
            }
            std::shared_ptr<WindowsSeen> seen;
            if (desktop)
                seen = std::make_shared<WindowsSeen>(desktop);
            else if (toplevels) {
                // A window that fills the screen would hide the panel (sway maps it behind).
                toplevels->leaveFullscreen();
                // Made anew for each call, after the round trip in `leaveFullscreen`, so it starts
                // from the window list as it then stands.
                seen = std::make_shared<WindowsSeen>(*toplevels);
            } else
                return {};
            // Both functions share one `seen`. It was given `*toplevels` without ownership, so
            // they hold `toplevels` as well and can outlive the function that made them.
            return {[seen, toplevels] { return seen->focusTakenByProgram(); },
                    [seen, toplevels](QWidget* panel) { seen->activate(panel->winId()); }};
        };
    }

    std::uint16_t keyPosition(quint32 nativeScanCode) const override {
        return KeymapKind::physical() ? X11KeyCodes::position(nativeScanCode) : std::uint16_t{0xFFFF};
    }

    void watchKeymap() override { KeymapKind::watch(); }

    bool capsLock(quint32 nativeModifiers) const override { return nativeModifiers & X11KeyCodes::lockMask; }

  private:
    // Filled from `prepare` until `workspace` takes it.
    std::optional<X11Desktop::Opening> opening_;
};

}  // namespace

// `windows` is how Qt shows its windows, `session` what the desktop runs, and the two may differ:
// with platform `xcb` and `WAYLAND_DISPLAY=wayland-0` (XWayland), `windows` is x11 and `session`
// wayland. With `offscreen` and neither variable naming Wayland, both keep the default of
// `windows`.
WindowSystems WindowSystems::detect() {
    WindowSystems systems;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        systems.windows = WindowSystem::x11;
    else if (platform.startsWith(QLatin1String("wayland")))
        systems.windows = WindowSystem::wayland;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // `XDG_SESSION_TYPE` may be unset, and strcmp must not get a null, hence the test before it.
    if (systems.windows == WindowSystem::wayland || (type && std::strcmp(type, "wayland") == 0) ||
        named("WAYLAND_DISPLAY"))
        systems.session = WindowSystem::wayland;
    else
        systems.session = systems.windows;
    return systems;
}

DesktopPlatform& DesktopPlatform::current() {
    // Never destroyed: what it began connecting to may still be on its way at exit.
    static auto& platform = *new LinuxPlatform;
    return platform;
}

}  // namespace qg

#include "app/Platform/LinuxWorkspace.hpp"

#include "Model/AppIdentity.hpp"
#include "Support/Unicode.hpp"
#include "app/Platform/ScreenLock.hpp"
#include "app/Platform/WindowSystem.hpp"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace qg {

LinuxWorkspace::LinuxWorkspace(QObject* parent) : Workspace(parent), x11_(X11Desktop::open()) {}

LinuxWorkspace::LinuxWorkspace(X11Desktop::Opening opening, QObject* parent)
    : Workspace(parent), opening_(std::move(opening)) {}

X11Desktop* LinuxWorkspace::x11() {
    if (opening_) {
        x11_ = opening_->take();
        opening_.reset();
    }
    return x11_.get();
}

ForeignToplevels* LinuxWorkspace::toplevels() {
    if (!toplevelsOpened_) {
        toplevelsOpened_ = true;
        if (auto* display = WaylandDisplay::shared()) toplevels_ = ForeignToplevels::open(*display);
    }
    return toplevels_.get();
}

bool LinuxWorkspace::knowsWindows() {
    if (WindowSystems::detect().session != WindowSystem::wayland) return true;
    auto* display = WaylandDisplay::shared();
    return display && display->offersToplevels();
}

LinuxWorkspace::~LinuxWorkspace() = default;

std::optional<std::string> LinuxWorkspace::applicationOf(pid_t pid, unsigned long long startTicks) {
    return application(pid, startTicks).desktopID;
}

RunningApp LinuxWorkspace::application(pid_t pid, unsigned long long startTicks) {
    RunningApp app{pid, std::nullopt};
    if (auto process = ProcessTree::read(pid); process && (startTicks == 0 || process->startTicks == startTicks)) {
        auto* x11 = this->x11();
        const WindowClass window = x11 ? x11->frontClass(pid) : WindowClass{};
        if (const DesktopEntry* entry = entries_.current().entryForProcess(*process, window))
            app.desktopID = AppIdentity::fromDesktopID(entry->id);
    }
    return app;
}

RunningApp LinuxWorkspace::application(const ForeignToplevels::Window& window) {
    RunningApp app{0, std::nullopt};
    if (const DesktopEntry* entry = entries_.current().entryForAppID(window.appID))
        app.desktopID = AppIdentity::fromDesktopID(entry->id);
    return app;
}

std::optional<RunningApp> LinuxWorkspace::frontmostApplication() {
    // An X window in front (XWayland's included) is known with its process; with a
    // Wayland window in front, XWayland has no active window.
    if (auto* x11 = this->x11())
        if (auto pid = x11->activePid()) return application(*pid);
    if (auto* toplevels = this->toplevels())
        if (auto window = toplevels->active()) return application(*window);
    return std::nullopt;
}

std::optional<std::string> LinuxWorkspace::frontWindowTitle() {
    // The window `frontmostApplication` names: XWayland's active window where there is one.
    if (auto* x11 = this->x11())
        if (auto window = x11->activeWindow(); window && x11->windowPid(*window)) return x11->windowTitle(*window);
    if (auto* toplevels = this->toplevels())
        if (auto window = toplevels->active()) return window->title;
    return std::nullopt;
}

void LinuxWorkspace::watchActivations() {
    if (watching_) return;
    watching_ = true;
    if (auto* x11 = this->x11()) {
        connect(x11, &X11Desktop::activated, this, [this](pid_t pid) { Q_EMIT activated(application(pid)); });
        x11->watchActivations();
    }
    if (auto* toplevels = this->toplevels())
        connect(toplevels, &ForeignToplevels::activated, this,
                [this](const ForeignToplevels::Window& window) { Q_EMIT activated(application(window)); });
}

std::optional<std::string> LinuxWorkspace::windowTitle(const RunningApp& sender) {
    if (auto* x11 = this->x11())
        if (auto title = x11->frontTitle(sender.pid)) return title;
    // A Wayland window of the sender's application: the one activated last. The
    // application is the one named when the link arrived, not asked of the process
    // again, which may have handed its link over and ended (or its id been reused).
    auto* toplevels = this->toplevels();
    if (!toplevels || !sender.desktopID) return std::nullopt;
    for (const auto& window : toplevels->windows()) {
        if (application(window).desktopID != sender.desktopID) continue;
        const std::string title = Unicode::trimWhiteSpace(window.title);
        if (!title.empty()) return title;
    }
    return std::nullopt;
}

bool LinuxWorkspace::isScreenLocked() { return ScreenLock::hasSessionBus() && ScreenLock::isActive(); }

bool LinuxWorkspace::hasApplication(const std::string& desktopID) { return entries_.current().contains(desktopID); }

std::optional<std::string> LinuxWorkspace::applicationName(const std::string& desktopID) {
    const DesktopEntry* entry = entries_.current().find(AppIdentity::toDesktopID(desktopID));
    if (!entry || entry->name.empty()) return std::nullopt;
    return entry->name;
}

ModifierKeys LinuxWorkspace::modifierKeys() {
    // Asks the window system for the keys held now (nothing on the offscreen platform).
    // On X11 over the desktop's own connection, on this thread: Qt's connection answers
    // through its reader thread, which a link would wake twice more.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto* x11 = this->x11()) return x11->modifierKeys();
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    ModifierKeys keys;
    if (held & Qt::ShiftModifier) keys = keys | ModifierKeys::shift();
    if (held & Qt::ControlModifier) keys = keys | ModifierKeys::control();
    if (held & Qt::AltModifier) keys = keys | ModifierKeys::option();
    if (held & Qt::MetaModifier) keys = keys | ModifierKeys::command();  // Super stands for Command
    return keys;
}

void LinuxWorkspace::beep() { QApplication::beep(); }

void LinuxWorkspace::activate(pid_t pid) {
    if (auto* x11 = this->x11()) x11->activate(pid);
}

}  // namespace qg

#include "app/Platform/LinuxWorkspace.hpp"

#include "Context/AppIdentity.hpp"
#include "app/Platform/ScreenLock.hpp"

#include <QApplication>
#include <QGuiApplication>

namespace qg {

LinuxWorkspace::LinuxWorkspace(QObject* parent) : Workspace(parent), x11_(X11Desktop::open()) {}

LinuxWorkspace::~LinuxWorkspace() = default;

RunningApp LinuxWorkspace::application(pid_t pid) {
    RunningApp app{pid, std::nullopt};
    if (auto process = ProcessTree::read(pid))
        if (const DesktopEntry* entry = entries_.current().entryForProcess(*process))
            app.bundleID = AppIdentity::fromDesktopID(entry->id);
    return app;
}

std::optional<RunningApp> LinuxWorkspace::frontmostApplication() {
    if (!x11_) return std::nullopt;
    auto pid = x11_->activePid();
    if (!pid) return std::nullopt;
    return application(*pid);
}

void LinuxWorkspace::watchActivations() {
    if (!x11_ || watching_) return;
    watching_ = true;
    connect(x11_.get(), &X11Desktop::activated, this, [this](pid_t pid) { Q_EMIT activated(application(pid)); });
    x11_->watchActivations();
}

std::optional<std::string> LinuxWorkspace::windowTitle(pid_t pid) {
    if (!x11_) return std::nullopt;
    return x11_->frontTitle(pid);
}

bool LinuxWorkspace::isScreenLocked() { return ScreenLock::hasSessionBus() && ScreenLock::isActive(); }

bool LinuxWorkspace::hasApplication(const std::string& desktopID) { return entries_.current().contains(desktopID); }

std::optional<std::string> LinuxWorkspace::applicationName(const std::string& bundleID) {
    const DesktopEntry* entry = entries_.current().find(bundleID);
    if (!entry || entry->name.empty()) return std::nullopt;
    return entry->name;
}

ModifierKeys LinuxWorkspace::modifierKeys() {
    // Asks the window system for the keys held now (nothing on the offscreen platform).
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
    if (x11_) x11_->activate(pid);
}

}  // namespace qg

#include "app/Platform/LinuxWorkspace.hpp"

#include "Model/AppIdentity.hpp"
#include "app/Platform/ScreenLock.hpp"

#include <QApplication>
#include <QGuiApplication>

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

LinuxWorkspace::~LinuxWorkspace() = default;

RunningApp LinuxWorkspace::application(pid_t pid) {
    RunningApp app{pid, std::nullopt};
    if (auto process = ProcessTree::read(pid))
        if (const DesktopEntry* entry = entries_.current().entryForProcess(*process))
            app.bundleID = AppIdentity::fromDesktopID(entry->id);
    return app;
}

std::optional<RunningApp> LinuxWorkspace::frontmostApplication() {
    auto* x11 = this->x11();
    if (!x11) return std::nullopt;
    auto pid = x11->activePid();
    if (!pid) return std::nullopt;
    return application(*pid);
}

void LinuxWorkspace::watchActivations() {
    auto* x11 = this->x11();
    if (!x11 || watching_) return;
    watching_ = true;
    connect(x11, &X11Desktop::activated, this, [this](pid_t pid) { Q_EMIT activated(application(pid)); });
    x11->watchActivations();
}

std::optional<std::string> LinuxWorkspace::windowTitle(pid_t pid) {
    auto* x11 = this->x11();
    if (!x11) return std::nullopt;
    return x11->frontTitle(pid);
}

bool LinuxWorkspace::isScreenLocked() { return ScreenLock::hasSessionBus() && ScreenLock::isActive(); }

bool LinuxWorkspace::hasApplication(const std::string& desktopID) { return entries_.current().contains(desktopID); }

std::optional<std::string> LinuxWorkspace::applicationName(const std::string& bundleID) {
    const DesktopEntry* entry = entries_.current().find(AppIdentity::toDesktopID(bundleID));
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
    if (auto* x11 = this->x11()) x11->activate(pid);
}

}  // namespace qg

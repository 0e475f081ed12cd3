#pragma once

#include "Context/DesktopIndex.hpp"
#include "app/Platform/ForeignToplevels.hpp"
#include "app/Platform/Workspace.hpp"
#include "app/Platform/X11Desktop.hpp"

#include <memory>
#include <optional>

namespace qg {

// The freedesktop answers: EWMH over X11 for windows and activations, and on wlroots
// compositors their task-bar protocol for the native Wayland windows; /proc and the
// desktop entries for who a process is, the ScreenSaver service for the lock.
class LinuxWorkspace : public Workspace {
    Q_OBJECT
  public:
    explicit LinuxWorkspace(QObject* parent = nullptr);
    // Takes over a connection being opened; it is waited for when first needed.
    explicit LinuxWorkspace(X11Desktop::Opening opening, QObject* parent = nullptr);
    ~LinuxWorkspace() override;

    std::optional<RunningApp> frontmostApplication() override;
    std::optional<std::string> frontWindowTitle() override;
    std::optional<std::string> applicationOf(pid_t pid, unsigned long long startTicks) override;
    void watchActivations() override;
    std::optional<std::string> windowTitle(const RunningApp& sender) override;
    bool isScreenLocked() override;
    bool hasApplication(const std::string& desktopID) override;
    std::optional<std::string> applicationName(const std::string& desktopID) override;
    ModifierKeys modifierKeys() override;
    void beep() override;
    void activate(pid_t pid) override;

    // The application a process belongs to, by its desktop entry (and its front window's
    // class, where several entries start its program); `startTicks` as `applicationOf`
    // takes them, 0 for any.
    RunningApp application(pid_t pid, unsigned long long startTicks = 0);
    // Whether the window in front and other programs' windows are known in this session:
    // false on a Wayland session whose compositor does not tell them (GNOME), where only
    // XWayland windows are.
    static bool knowsWindows();

  private:
    X11Desktop* x11();
    ForeignToplevels* toplevels();
    // A Wayland window's application: its process is not told, its app id names its entry.
    RunningApp application(const ForeignToplevels::Window& window);
    std::optional<X11Desktop::Opening> opening_;
    std::unique_ptr<X11Desktop> x11_;
    std::unique_ptr<ForeignToplevels> toplevels_;
    bool toplevelsOpened_ = false;
    DesktopIndexCache entries_;
    bool watching_ = false;
};

}  // namespace qg

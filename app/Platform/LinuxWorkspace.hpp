#pragma once

#include "Context/DesktopIndex.hpp"
#include "app/Platform/Workspace.hpp"
#include "app/Platform/X11Desktop.hpp"

#include <memory>
#include <optional>

namespace qg {

// The freedesktop answers: EWMH over X11 for windows and activations, /proc and the
// desktop entries for who a process is, the ScreenSaver service for the lock.
class LinuxWorkspace : public Workspace {
    Q_OBJECT
  public:
    explicit LinuxWorkspace(QObject* parent = nullptr);
    // Takes over a connection being opened; it is waited for when first needed.
    explicit LinuxWorkspace(X11Desktop::Opening opening, QObject* parent = nullptr);
    ~LinuxWorkspace() override;

    std::optional<RunningApp> frontmostApplication() override;
    void watchActivations() override;
    std::optional<std::string> windowTitle(pid_t pid) override;
    bool isScreenLocked() override;
    bool hasApplication(const std::string& desktopID) override;
    std::optional<std::string> applicationName(const std::string& bundleID) override;
    ModifierKeys modifierKeys() override;
    void beep() override;
    void activate(pid_t pid) override;

    // The application a process belongs to, by its desktop entry.
    RunningApp application(pid_t pid);

  private:
    X11Desktop* x11();
    std::optional<X11Desktop::Opening> opening_;
    std::unique_ptr<X11Desktop> x11_;
    DesktopIndexCache entries_;
    bool watching_ = false;
};

}  // namespace qg

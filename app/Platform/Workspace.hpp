#pragma once

#include "Model/ModifierKeys.hpp"

#include <QObject>

#include <sys/types.h>

#include <optional>
#include <string>

namespace qg {

// A running application as the desktop knows it.
struct RunningApp {
    pid_t pid = 0;
    std::optional<std::string> desktopID;  // desktop-entry id; our own entries as our identifiers
    bool operator==(const RunningApp&) const = default;
};

// The desktop services the shell needs, behind one seam: the front application
// and its activations, window titles, the screen lock, installed applications,
// the modifier keys held and the beep. Each answers "unknown" where the desktop
// does not tell (no X server, no D-Bus).
class Workspace : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual std::optional<RunningApp> frontmostApplication() = 0;
    // The title of the window in front (the active window), as the desktop shows it;
    // nothing where the desktop does not tell.
    virtual std::optional<std::string> frontWindowTitle() { return std::nullopt; }
    // The application of a running process that started at `startTicks` (clock ticks
    // after boot), as its windows name it where it has any (several desktop entries may
    // start the same program); nothing where it is unknown or the process is gone.
    virtual std::optional<std::string> applicationOf(pid_t pid, unsigned long long startTicks) {
        (void)pid;
        (void)startTicks;
        return std::nullopt;
    }
    // Starts emitting `activated` for every newly activated application.
    virtual void watchActivations() = 0;
    // The title of the sender's front window (trimmed, not empty), or nothing. The sender
    // is as it was identified when its link arrived: its process may have ended since.
    virtual std::optional<std::string> windowTitle(const RunningApp& sender) = 0;
    // Asked on the router's thread, as a link is about to go to the picker: safe to call
    // from any thread.
    virtual bool isScreenLocked() = 0;
    // Whether an application with that desktop-entry id is installed.
    virtual bool hasApplication(const std::string& desktopID) = 0;
    // The display name of an installed application, by its identifier.
    virtual std::optional<std::string> applicationName(const std::string& desktopID) = 0;
    virtual ModifierKeys modifierKeys() = 0;
    virtual void beep() = 0;
    // Brings the process's front window to the front; nothing when it has none.
    virtual void activate(pid_t pid) = 0;

  Q_SIGNALS:
    void activated(const qg::RunningApp& app);
};

}  // namespace qg

#pragma once

#include "Model/RoutingContext.hpp"
#include "app/Platform/Workspace.hpp"

#include <QObject>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qg {

// The two probes of the context made anew for every snapshot.
namespace RoutingExtrasProbe {
// Whether the screen is locked, asked of the workspace where a decision needs it, from the
// thread that decides (the workspace outlives the routing).
ScreenState screen(Workspace& workspace);
// The app-link applications that are installed: on Linux the desktop ids of the
// app-link table that have an entry (the app-link stage matches them by those ids).
std::set<std::string> installedApps(Workspace& workspace);
}  // namespace RoutingExtrasProbe

namespace SourceWindow {
// The title of the sender's front window: by its process, or for a sender without one (a
// pid of 0 or below) by its application; nothing for a sender with neither.
std::optional<std::string> title(Workspace& workspace, const RunningApp& sender);
}  // namespace SourceWindow

// Knows which catalog browser the user brought to the front last and makes the
// routing context of each incoming link.
class ContextTracker : public QObject {
    Q_OBJECT
  public:
    // Which catalog browser a running application is (its process, its desktop-entry
    // id), or nothing when it is none. The model makes it from its catalog.
    using BrowserIdentity = std::function<std::optional<std::string>(pid_t pid, const std::string& desktopID)>;
    // Which profiles of a catalog browser run, one of its processes given; nothing where
    // that is not known.
    using RunningProfiles = std::function<std::optional<std::set<std::string>>(pid_t pid, const std::string& browser)>;

    explicit ContextTracker(Workspace& workspace, QObject* parent = nullptr);

    // Replaces what counts as a browser, and how its running profiles are told; the
    // last-used browser is kept.
    void setBrowserIdentity(BrowserIdentity identity, RunningProfiles profiles = {});
    // Begins following activations; the current front application counts as the first one.
    void start();
    bool isStarted() const { return started_; }
    // With `front`, also the application of the active window it looked at.
    RoutingContext snapshot(std::optional<RunningApp>* front = nullptr);
    const std::optional<std::string>& lastUsedBrowser() const { return lastUsedBrowser_; }

  private:
    void activated(const RunningApp& app);
    std::optional<std::string> browserOf(const RunningApp& app) const;
    Workspace& workspace_;
    BrowserIdentity identity_;
    RunningProfiles profiles_;
    std::optional<std::string> lastUsedBrowser_;
    bool started_ = false;
};

}  // namespace qg

/*
 * Gathers what the system can tell about the moment a link arrives, such as the front browser, its
 * running profiles and the installed applications. Activation signals update one remembered
 * browser, while snapshot() asks the workspace afresh and adds that memory. Both recognise
 * browsers through the identity callback, so it must be set before start() if the current front
 * application is to count.
 */
#include "app/Model/ContextTracker.hpp"

#include "LinkPrep/AppLinks.hpp"

namespace qg {

ScreenState RoutingExtrasProbe::screen(Workspace& workspace) {
    // Asked later, on the router's thread, and only for a link bound for the picker.
    return ScreenState::asking([&workspace] { return workspace.isScreenLocked(); });
}

std::set<std::string> RoutingExtrasProbe::installedApps(Workspace& workspace) {
    std::set<std::string> installed;
    for (const auto& link : AppLinks::all())
        for (const auto& id : link.desktopIDs)
            if (workspace.hasApplication(id)) installed.insert(id);
    return installed;
}

std::optional<std::string> SourceWindow::title(Workspace& workspace, const RunningApp& sender) {
    // A window known by its application alone (a Wayland toplevel tells no process) is
    // asked for by that application.
    if (sender.pid <= 0 && !sender.desktopID) return std::nullopt;
    return workspace.windowTitle(sender);
}

ContextTracker::ContextTracker(Workspace& workspace, QObject* parent) : QObject(parent), workspace_(workspace) {}

void ContextTracker::setBrowserIdentity(BrowserIdentity identity, RunningProfiles profiles) {
    identity_ = std::move(identity);
    profiles_ = std::move(profiles);
}

void ContextTracker::start() {
    // A second connection would deliver each activation twice.
    if (started_) return;
    started_ = true;
    connect(&workspace_, &Workspace::activated, this, &ContextTracker::activated);
    workspace_.watchActivations();
    if (auto front = workspace_.frontmostApplication()) activated(*front);
}

std::optional<std::string> ContextTracker::browserOf(const RunningApp& app) const {
    // Until an identity is set nothing counts as a browser.
    if (!app.desktopID || !identity_) return std::nullopt;
    return identity_(app.pid, *app.desktopID);
}

void ContextTracker::activated(const RunningApp& app) {
    // Other applications leave the last browser in place.
    if (auto browser = browserOf(app)) lastUsedBrowser_ = browser;
}

RoutingContext ContextTracker::snapshot(std::optional<RunningApp>* front) {
    RoutingContext context;
    auto app = workspace_.frontmostApplication();
    if (app) {
        context.frontmostBrowser = browserOf(*app);
        if (context.frontmostBrowser && profiles_)
            context.runningProfiles = profiles_(app->pid, *context.frontmostBrowser);
    }
    // Moved out only after its last use above; with no active application the caller gets an empty
    // value.
    if (front) *front = std::move(app);
    // Comes from activations alone: a browser found in front by this snapshot does not change it.
    context.lastUsedBrowser = lastUsedBrowser_;
    context.now = std::chrono::system_clock::now();
    context.calendar = Calendar::current();
    context.installedApps = RoutingExtrasProbe::installedApps(workspace_);
    context.screen = RoutingExtrasProbe::screen(workspace_);
    return context;
}

}  // namespace qg

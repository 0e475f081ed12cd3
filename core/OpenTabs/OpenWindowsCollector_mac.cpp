/*
 * Turns the AppleScript listing of one application into window entries that carry a browser and a
 * profile attribution. A run that failed, was not authorized or timed out becomes an issue instead
 * of entries. The windows of a successful run are filtered by fingerprint, placed with one catalog
 * browser, attributed and appended to the assembly's result.
 */
#include "OpenTabs/CollectorAssembly.hpp"

#include "OpenTabs/WindowScripts_mac.hpp"

namespace qg::OpenWindowsCollector {

namespace {

// The catalog browser the scripted windows of the whole application go to, and whether
// the application is shared with other catalog browsers; nothing where they cannot be placed.
std::optional<std::pair<CatalogBrowser, bool>> scriptedBrowser(const Assembly& assembly, const Application& app) {
    const auto& instances = app.instances;
    const auto& unlisted = app.unlisted;
    // With two or more instances, a single unlisted one takes the windows as its own. Otherwise
    // the application's match serves, marked as shared, which keeps the attribution from naming a
    // profile.
    if (instances.size() >= 2) {
        if (unlisted.size() == 1)
            if (auto single = unlisted.front()->catalogBrowser(assembly.catalog, assembly.desktopIDOfApp))
                return std::pair{std::move(*single), false};
        if (!unlisted.empty() && app.match) return std::pair{app.match->browser, true};
        return std::nullopt;
    }
    if (instances.size() == 1)
        if (auto own = instances.front()->catalogBrowser(assembly.catalog, assembly.desktopIDOfApp))
            return std::pair{std::move(*own), false};
    if (app.match) return std::pair{app.match->browser, app.match->sharedApp};
    return std::nullopt;
}

// The desktop titles and session addresses that tell the profiles of a Chromium browser apart.
WindowAttribution::Evidence evidence(const Assembly& assembly, const Application& app, const CatalogBrowser& browser) {
    WindowAttribution::Evidence evidence;
    const auto& titles = assembly.accessibilityTitles;
    // The titles must come from the process whose browser scriptedBrowser chose: the one unlisted
    // instance among several, or else the only instance. Without an instance the pid asked for is
    // 0.
    if (app.instances.size() >= 2) {
        if (app.unlisted.size() == 1 && titles) evidence.desktopTitles = titles(app.unlisted.front()->pid);
    } else if (titles) {
        evidence.desktopTitles = titles(app.instances.empty() ? 0 : app.instances.front()->pid);
    }
    evidence.sessionURLs = assembly.profileSessions(browser, false);
    return evidence;
}

}  // namespace

// True means that a script run existed for the application, even if it ended in an issue or added
// no entry; false means only that there was none.
bool addScriptedWindows(Assembly& assembly, const Application& app) {
    auto run = assembly.raw.appleScript.find(app.desktopID);
    if (run == assembly.raw.appleScript.end()) return false;
    auto outcome = OpenWindows::outcome(run->second, app.desktopID);
    if (auto* failed = std::get_if<OpenWindows::ListOutcome::Failed>(&outcome.value)) {
        assembly.issue(app, app.name, Problem::failed(failed->message));
        return true;
    }
    if (std::holds_alternative<OpenWindows::ListOutcome::NotAuthorized>(outcome.value)) {
        assembly.issue(app, app.name, Problem::notAuthorized());
        return true;
    }
    if (std::holds_alternative<OpenWindows::ListOutcome::TimedOut>(outcome.value)) {
        assembly.issue(app, app.name, Problem::timedOut());
        return true;
    }
    std::vector<OpenWindows::Window> windows;
    for (auto& window : std::get<OpenWindows::ListOutcome::Windows>(outcome.value).windows)
        if (!app.fingerprints.contains(fingerprint(window))) windows.push_back(std::move(window));
    if (windows.empty()) return true;
    auto placed = scriptedBrowser(assembly, app);
    if (!placed) return true;
    const auto& [browser, sharedApp] = *placed;
    // Evidence is gathered only where it can matter: a shared application or a browser with fewer
    // than two profiles is settled without it.
    WindowAttribution::Evidence found;
    if (!sharedApp && browser.profiles.size() >= 2 && kind(app.desktopID) == OpenWindows::Kind::chromium)
        found = evidence(assembly, app, browser);
    auto attributions = WindowAttribution::attribute(windows, browser, sharedApp, found);
    // The attributions come back one per window in the same order, so one index serves both lists.
    for (std::size_t i = 0; i < windows.size(); ++i)
        assembly.result.entries.push_back({windows[i], browser.definition.id, attributions[i]});
    return true;
}

std::vector<OpenWindows::Window> scriptedWindows(const Raw& raw) {
    std::vector<OpenWindows::Window> windows;
    for (const auto& [desktopID, run] : raw.appleScript) {
        // The outcome needs a name because the pointer taken from it points inside it. Runs
        // without a window list add nothing.
        auto outcome = OpenWindows::outcome(run, desktopID);
        if (auto* listed = std::get_if<OpenWindows::ListOutcome::Windows>(&outcome.value))
            windows.insert(windows.end(), listed->windows.begin(), listed->windows.end());
    }
    return windows;
}

}  // namespace qg::OpenWindowsCollector

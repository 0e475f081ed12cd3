#pragma once

#include "OpenTabs/OpenWindowsCollector.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

// One assembly of a collection (`OpenWindowsCollector::assemble`), shared by the collector
// and the part of it that each platform has of its own: the scripted listings, which only
// macOS has (`OpenWindowsCollector_linux.cpp`, `OpenWindowsCollector_mac.cpp`).
namespace qg::OpenWindowsCollector {

// One application of the collection as the assembly takes it.
struct Application {
    std::string desktopID;
    std::string name;  // the catalog browser's name, else the desktop id
    std::optional<OpenWindows::CatalogMatch> match;
    std::vector<const BrowserInstance*> instances;  // by launch, then process identifier
    // Its processes neither listed through DevTools nor started for automation.
    std::vector<const BrowserInstance*> unlisted;
    // The tab addresses, sorted, of each window listed through DevTools.
    std::set<std::vector<std::string>> fingerprints;
};

class Assembly {
  public:
    Assembly(const Raw& raw, const BrowserCatalog& catalog, const TitlesOf& accessibilityTitles,
             const SessionURLsOf& sessionURLs, const DesktopIDOfApp& desktopIDOfApp);

    // The entries and issues of one application, in the order `orderedDesktopIDs` gives.
    void add(const std::string& desktopID, bool refused);
    // The processes named where a browser's windows come from several; the browsers that
    // nothing can list said. Once, after every application.
    Result finish();

    // What the platform's part uses.
    void issue(const Application& app, const std::string& shown, Problem problem,
               const BrowserInstance* about = nullptr);
    // The session addresses of every profile of a browser; `firstWins` for profiles sharing an id.
    WindowAttribution::SessionURLs profileSessions(const CatalogBrowser& browser, bool firstWins) const;

    const Raw& raw;
    const BrowserCatalog& catalog;
    const TitlesOf& accessibilityTitles;
    const DesktopIDOfApp& desktopIDOfApp;
    Result result;

  private:
    Application application(const std::string& desktopID) const;
    void addDevToolsWindows(Application& app);
    void addPortIssues(const Application& app, bool scripted);
    void nameProcesses();
    void addUnlistable();

    SessionURLsOf sessionsOf_;
};

// The tab addresses of a window, sorted: a window listed both ways has the same.
std::vector<std::string> fingerprint(const OpenWindows::Window& window);

// The windows of the application's scripted listing that DevTools did not list, or the
// listing's problem, added to the assembly; whether the application has such a listing.
// None here: no browser's windows are listed by script on this desktop.
bool addScriptedWindows(Assembly& assembly, const Application& app);
// The windows of every scripted listing that succeeded; none here.
std::vector<OpenWindows::Window> scriptedWindows(const Raw& raw);

}  // namespace qg::OpenWindowsCollector

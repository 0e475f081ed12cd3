/*
 * Builds the input for tests of the open-windows collector and runs its assembly step on it.
 * Script output, DevTools listings and browser processes are made up by small functions, so a test
 * states just the windows, ports and arguments it is about. These go into a Raw value, which is
 * then combined with a small catalog of three Chromium-family browsers. No browser or desktop is
 * asked: the lookups that assembly needs are passed in as fixed functions.
 */
#pragma once

#include "OpenTabs/OpenWindowsCollector.hpp"
#include "support/CatalogTestSupport.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The listings, processes and catalog the open-windows collector's tests assemble.
namespace collectortest {

using namespace qg;
using namespace qg::OpenWindowsCollector;
using qgtest::profile;

inline const std::string chrome = "com.google.Chrome";

// A scripted listing's output: "W" records with their "T" tab records.
struct ScriptWindow {
    std::int64_t id;
    std::vector<std::string> urls;
    bool incognito = false;
};
inline ScriptRunner::Result listed(const std::vector<ScriptWindow>& windows) {
    // Records are separated by \x1E and fields by \x1F. A window's record comes before those of
    // its tabs and states their number, so the two agree by construction. Each tab carries its
    // address in both of its fields.
    std::string out;
    for (const auto& w : windows) {
        if (!out.empty()) out += "\x1E";
        // The literal is split before the 1 on purpose: a hex escape takes every hex digit that
        // follows, so "\x1F1" would be read as one escape and not as a separator and a digit.
        out += "W\x1F" + std::to_string(w.id) + "\x1F" + (w.incognito ? "incognito" : "normal") +
               "\x1F"
               "1\x1F" +
               std::to_string(w.urls.size()) + "\x1Fwindow " + std::to_string(w.id);
        for (const auto& url : w.urls) out += "\x1ET\x1F" + url + "\x1F" + url;
    }
    return {0, out, "", false};
}

// A DevTools listing: one page per address, all in the window, in one browser context.
inline CDP::Listing devTools(const std::vector<std::pair<std::int64_t, std::vector<std::string>>>& windows,
                             const std::string& context = "ctx") {
    CDP::Listing listing;
    // Counted across all windows, so target ids stay unique: two windows with two addresses each
    // give T1 to T4. A window without addresses leaves no trace in the listing.
    int n = 0;
    for (const auto& [window, urls] : windows)
        for (const auto& url : urls) {
            const std::string id = "T" + std::to_string(++n);
            listing.targets.push_back({id, "page", url, url, context});
            listing.windowOf[id] = window;
        }
    return listing;
}

// A process with a port is seen listening on it itself, at 127.0.0.1.
inline BrowserInstance instance(const std::string& desktopID, std::int32_t pid, std::optional<int> port,
                                std::vector<std::string> arguments = {},
                                std::optional<double> launchedAt = std::nullopt) {
    // The program path goes in front, as in a real command line, so callers pass nothing but the
    // options.
    arguments.insert(arguments.begin(), "/opt/browser");
    BrowserInstance made(desktopID, pid, launchedAt, arguments, port);
    if (port) {
        made.portOwner = pid;
        made.portAddress = "127.0.0.1";
    }
    return made;
}

// A process whose port another program holds.
inline BrowserInstance squatted(const std::string& desktopID, std::int32_t pid, int port) {
    auto made = instance(desktopID, pid, port);
    made.portOwner = pid + 1000;
    return made;
}

inline BrowserCatalog catalog(std::vector<BrowserProfile> chromeProfiles = {}) {
    // This browser runs the same program as the plain Chromium entry below, so the program path
    // cannot tell them apart; its data folder can.
    auto work = qgtest::browser("work", "Work Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                {profile("Default", "Work")});
    work.definition.dataDir = "/data/work";
    work.definition.explicitUserDataDir = true;
    return BrowserCatalog({qgtest::browser(chrome, "Chrome", BrowserFamily::chromium, "/c", std::move(chromeProfiles)),
                           qgtest::browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                           {profile("Default", "Me", "/p/Default")}),
                           work});
}

inline std::vector<std::string> idsOf(const Result& result) {
    std::vector<std::string> ids;
    // The order of the entries is kept, so comparing with a list checks the order as well as the
    // content.
    for (const auto& entry : result.entries) ids.push_back(entry.browser + " " + entry.id());
    return ids;
}

// Catalog browsers of their own data folder run the desktop's Chromium program.
inline std::optional<std::string> desktopEntryOf(const std::string& program) {
    if (program == "/usr/bin/chromium") return "chromium";
    return std::nullopt;
}

// By default nothing is refused and no titles function is given. The address lookup yields an
// empty set for every profile, so session files on the test machine cannot influence a result.
inline Result assembled(const Raw& raw, const BrowserCatalog& cat = catalog(),
                        const std::set<std::string>& refused = {}, const TitlesOf& titles = nullptr) {
    return assemble(
        raw, cat, refused, titles, [](const BrowserProfile&) { return std::set<std::string>{}; }, desktopEntryOf);
}

}  // namespace collectortest

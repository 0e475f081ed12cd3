/*
 * Builds the picker's input from plain values: a request holds a link and candidate rows, and an
 * environment holds the catalog those rows point into. Rows name browsers and profiles by string,
 * so an id changed in catalog() must change in candidates() too. Each call returns new values that
 * a test may alter freely. All but the request's id is the same on every run, which keeps renders
 * comparable.
 */
#pragma once

// Small picker requests and a catalog shared by the picker's tests and its renders.

#include "Picker/PickerState.hpp"
#include "support/CatalogTestSupport.hpp"

#include <string>
#include <vector>

namespace qg::pickerfixtures {

inline BrowserProfile profile(std::string id, std::string name, std::optional<std::string> email, std::uint32_t color) {
    BrowserProfile p = qgtest::profile(std::move(id), std::move(name));
    p.email = std::move(email);
    p.avatarColor = color;
    p.avatarTextColor = 0xFFFFFFFF;
    return p;
}

// Chromium with four profiles, Firefox, and a browser that has no private windows.
inline BrowserCatalog catalog() {
    return BrowserCatalog({
        qgtest::browser("chromium.desktop", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                        {profile("Default", "Personal", "me@gmail.com", 0xFF1A73E8),
                         profile("Profile 1", "Work", "ana@example.org", 0xFFD93025),
                         profile("Profile 2", "Banking", std::nullopt, 0xFF188038),
                         profile("Profile 3", "Research", "lab@uni.edu", 0xFF9334E6)}),
        qgtest::browser("firefox.desktop", "Firefox", BrowserFamily::firefox, "/usr/bin/firefox"),
        qgtest::browser("org.example.Viewer.desktop", "Viewer", BrowserFamily::other, "/usr/bin/viewer"),
    });
}

// Each detail becomes a reason of its own, all under the same stage, so a row without details has
// no reasons at all.
inline Candidate candidate(std::string browser, std::optional<std::string> profile = std::nullopt,
                           std::vector<std::string> details = {}) {
    Candidate c;
    c.target.browser = std::move(browser);
    c.target.profile = std::move(profile);
    for (auto& d : details) c.reasons.push_back(Reason{"stage", std::move(d), std::nullopt});
    return c;
}

// Up to nine rows over the catalog's targets, in a fixed order.
inline std::vector<Candidate> candidates(size_t count) {
    // Some targets repeat on purpose of the list's length: the first and eighth rows share one, as
    // do the second and ninth, and differ only in their reasons. The seventh differs from the
    // second by its private mode as well.
    std::vector<Candidate> all{
        candidate("chromium.desktop", "Default", {"Used most for this site", "Open in the frontmost window"}),
        candidate("firefox.desktop", std::nullopt, {"Last used"}),
        candidate("chromium.desktop", "Profile 1", {"Rule: work links"}),
        candidate("chromium.desktop", "Profile 2"),
        candidate("org.example.Viewer.desktop"),
        candidate("chromium.desktop", "Profile 3"),
        candidate("firefox.desktop", std::nullopt, {"Private"}),
        candidate("chromium.desktop", "Default"),
        candidate("firefox.desktop"),
    };
    // Set before the cut, while all nine rows exist; with a count of 3, index 6 would be out of
    // range afterwards.
    all[6].target.privateMode = true;
    // The cap keeps resize from adding blank candidates: 12 gives nine rows, 3 the first three, 0
    // none.
    all.resize(std::min(count, all.size()));
    return all;
}

// `link` must parse, as the result is dereferenced unchecked. The id is random, so two requests
// for the same link are not equal in it.
inline PickerRequest request(const std::string& link, size_t rows = 3) {
    return PickerRequest{.id = UUID::random(), .url = *URL::parse(link), .candidates = candidates(rows)};
}

inline PickerEnvironment environment(AppSettings settings = {}) {
    PickerEnvironment env;
    env.settings = std::move(settings);
    env.catalog = catalog();
    // The icon is the desktop file name itself, which shows in a result which browser was asked
    // for.
    env.icon = [](const BrowserTarget& t) { return t.browser; };
    // Knows a single source app; any other id gives nullopt, which covers the case of an unknown
    // sender.
    env.sourceApp = [](const std::string& app) -> std::optional<std::pair<std::string, std::string>> {
        if (app == "org.example.Chat") return std::pair<std::string, std::string>{"Chat", "internet-chat"};
        return std::nullopt;
    };
    env.dataFolder = "/tmp/qg-picker-data";
    env.clock = [] { return Time::fromReferenceSeconds(818000000.0); };  // Dec 2026
    // UTC with the fixed clock keeps days and times independent of the machine's time zone.
    env.calendar = Calendar{"UTC"};
    return env;
}

}  // namespace qg::pickerfixtures

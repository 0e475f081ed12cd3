#pragma once

#include "Catalog/CatalogBrowser.hpp"
#include "Support/Hash.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qg::OpenWindows {
struct Window;
}

namespace qg::WindowAttribution {

// Which profile a listed window belongs to.
struct Result {
    struct Profile {
        std::string id;  // a profile id of the catalog browser
        bool operator==(const Profile&) const = default;
    };
    struct NoProfiles {  // the browser has no profiles in the catalog
        bool operator==(const NoProfiles&) const = default;
    };
    struct PrivateWindow {
        bool operator==(const PrivateWindow&) const = default;
    };
    struct Unknown {  // the evidence does not settle it
        bool operator==(const Unknown&) const = default;
    };
    using Value = std::variant<Profile, NoProfiles, PrivateWindow, Unknown>;

    Value value = Unknown{};

    static Result profile(std::string id) { return {Profile{std::move(id)}}; }
    static Result noProfiles() { return {NoProfiles{}}; }
    static Result privateWindow() { return {PrivateWindow{}}; }
    static Result unknown() { return {Unknown{}}; }

    bool operator==(const Result&) const = default;
};

// Page addresses recorded in each profile's current session file, by profile id.
using SessionURLs = std::map<std::string, std::set<std::string>>;

// What was gathered about one browser before its windows are attributed.
struct Evidence {
    // The titles of the browser process's windows as the desktop reports them; may be empty.
    std::vector<std::string> desktopTitles;
    SessionURLs sessionURLs;
};

// A window title cut into the page title and the profile name it shows.
struct Split {
    std::string page;
    std::optional<std::string> profile;
    bool operator==(const Split&) const = default;
};

// The names a browser shows in its window titles; nothing for a browser not in the table.
std::optional<std::vector<std::string>> appNames(std::string_view desktopID);

// Cuts a title at " - " into page, application name and profile name (in that order,
// or with the profile name before the application name when `profileAfterApp` is false).
Split split(std::string_view title, const std::vector<std::string>& appNames, bool profileAfterApp);

// The profile a name shown in a title stands for: an exact name, else "Name (account)"
// narrowed by e-mail or Google account; nothing when it is not exactly one.
std::optional<std::string> profile(std::string_view named, const std::vector<BrowserProfile>& among);

// The profile whose session addresses hold at least half of the window's web addresses,
// when no other profile has any of them.
std::optional<std::string> sessionProfile(const OpenWindows::Window& window, const SessionURLs& sessionURLs);

// One result per window listed by script, in order.
std::vector<Result> attribute(const std::vector<OpenWindows::Window>& windows, const CatalogBrowser& browser,
                              bool sharedApp, const Evidence& evidence);

// One result per window listed through DevTools (with its browser context), in order.
// With the browser's default context known and at most one profile, a window in another
// context is off the record: a private window.
std::vector<Result> attributeByContext(
    const std::vector<std::pair<OpenWindows::Window, std::optional<std::string>>>& windows,
    const CatalogBrowser& browser, const SessionURLs& sessionURLs,
    const std::optional<std::string>& defaultContext = std::nullopt);

}  // namespace qg::WindowAttribution

template <>
struct std::hash<qg::WindowAttribution::Result> {
    size_t operator()(const qg::WindowAttribution::Result& r) const noexcept {
        size_t seed = r.value.index();
        if (auto* p = std::get_if<qg::WindowAttribution::Result::Profile>(&r.value)) qg::hashCombineValue(seed, p->id);
        return seed;
    }
};

#pragma once

#include "Support/Hash.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// An application that can open https links.
struct InstalledApp {
    std::string desktopID;
    std::string path;  // file-system path of the application bundle

    InstalledApp() = default;
    InstalledApp(std::string desktopID, std::string path) : desktopID(std::move(desktopID)), path(std::move(path)) {}

    bool operator==(const InstalledApp&) const = default;
};

// One answer of the system's application registry: an application's path and,
// when it opens as a bundle that has one, its bundle identifier.
struct RegisteredApplication {
    std::string path;
    std::optional<std::string> desktopID;
};

namespace InstalledApps {

// The link the registry is asked about.
inline constexpr std::string_view probeURL = "https://example.com";

// Applications that are never catalog browsers: this one, other link pickers,
// terminals and a virtual machine's console.
extern const std::vector<std::string> excludedBundleIDs;

// The platform's application registry: every application that can open the given
// link, in the registry's order. The macOS back end asks the workspace; tests and
// other platforms inject their own answer.
using Registry = std::function<std::vector<RegisteredApplication>(std::string_view url)>;

// The registry's https handlers without this application (`ownBundleID`), the
// excluded identifiers, guest-system applications and applications nested in
// other bundles or in caches; the first listing of each identifier wins.
std::vector<InstalledApp> httpHandlers(const Registry& registry, const std::optional<std::string>& ownBundleID);

}  // namespace InstalledApps
}  // namespace qg

template <>
struct std::hash<qg::InstalledApp> {
    size_t operator()(const qg::InstalledApp& a) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, a.desktopID);
        qg::hashCombineValue(seed, a.path);
        return seed;
    }
};

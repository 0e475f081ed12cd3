#pragma once

#include "Model/URL.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// One native application that takes some web links, and how it wants them.
struct AppLink {
    std::string id;                      // key of the row's switch in `appLinkOverrides`
    std::string name;                    // display name
    std::vector<std::string> bundleIDs;  // the preferred one first
    bool defaultEnabled = true;
    std::string example;  // a sample accepted link, for display only
    // The application's own address for an accepted link; nothing otherwise.
    std::function<std::optional<URL>(const URL&)> transform;
    // The ids of the application's desktop entries (native, Flatpak and Snap
    // packages, without ".desktop"); empty when it has no Linux package.
    std::vector<std::string> desktopIDs;

    std::optional<URL> link(const URL& url) const { return transform ? transform(url) : std::nullopt; }
};

}  // namespace qg

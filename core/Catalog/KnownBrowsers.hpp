#pragma once

#include "Model/BrowserFamily.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg::KnownBrowsers {

// A browser the catalog knows by its bundle identifier.
struct Entry {
    std::string bundleID;
    std::string name;
    BrowserFamily family;
    // The profile-data folder relative to the Application Support folder.
    std::optional<std::string> dataDir;
    // The browser, by name, that opens what was meant for this one where this one is not
    // installed: the same engine, with the same profile folders.
    std::optional<std::string> standIn = std::nullopt;
};

extern const std::vector<Entry> all;

// The row with exactly this bundle identifier.
const Entry* entry(std::string_view bundleID);

}  // namespace qg::KnownBrowsers

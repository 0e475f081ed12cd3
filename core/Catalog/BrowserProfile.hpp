#pragma once

#include "Catalog/FirefoxContainer.hpp"
#include "Support/Hash.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// One profile of a browser, as read from the browser's own files.
struct BrowserProfile {
    // Chromium family: the profile's folder name ("Default", "Profile 1");
    // Firefox family: the "Name" value of its profiles.ini section.
    std::string id;
    std::string name;
    std::filesystem::path path;
    std::vector<FirefoxContainer> containers;  // always empty for Chromium
    std::optional<std::string> email;
    std::vector<std::string> googleAccounts;  // signed-in address first
    std::optional<std::string> avatarPath;
    std::optional<std::uint32_t> avatarColor;      // ARGB
    std::optional<std::uint32_t> avatarTextColor;  // ARGB
    // Firefox family: listed only by a profiles root the browser does not read, so the
    // browser cannot find it by name and it is opened by its folder.
    bool openByPath = false;

    // The accounts joined by ", ", else the e-mail, else nothing.
    std::optional<std::string> accountsText() const;

    bool operator==(const BrowserProfile&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::BrowserProfile> {
    size_t operator()(const qg::BrowserProfile& p) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, p.id);
        qg::hashCombineValue(seed, p.name);
        qg::hashCombine(seed, std::filesystem::hash_value(p.path));
        for (const auto& c : p.containers) qg::hashCombineValue(seed, c);
        qg::hashCombineValue(seed, p.email);
        for (const auto& a : p.googleAccounts) qg::hashCombineValue(seed, a);
        qg::hashCombineValue(seed, p.avatarPath);
        qg::hashCombineValue(seed, p.avatarColor);
        qg::hashCombineValue(seed, p.avatarTextColor);
        qg::hashCombineValue(seed, p.openByPath);
        return seed;
    }
};

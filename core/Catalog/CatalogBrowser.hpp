#pragma once

#include "Catalog/BrowserDefinition.hpp"
#include "Catalog/BrowserProfile.hpp"
#include "Model/BrowserTarget.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// One browser of the catalog with the profiles read from its files.
struct CatalogBrowser {
    BrowserDefinition definition;
    std::vector<BrowserProfile> profiles;  // empty when none were found or scanned
    // The profile files exist but reading them was refused for lack of permission.
    bool dataBlocked = false;
    // Why the profile list file could not be read for another reason (it is no regular
    // file, it is too large, ...); the browser is then listed without profiles.
    std::optional<std::string> profileListProblem;

    // One target per profile in profile order; a single browser-level target
    // without profiles. Containers and private windows are never expanded.
    std::vector<BrowserTarget> targets() const;

    bool operator==(const CatalogBrowser&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::CatalogBrowser> {
    size_t operator()(const qg::CatalogBrowser& b) const noexcept {
        size_t seed = std::hash<qg::BrowserDefinition>{}(b.definition);
        for (const auto& p : b.profiles) qg::hashCombineValue(seed, p);
        qg::hashCombineValue(seed, b.dataBlocked);
        qg::hashCombineValue(seed, b.profileListProblem);
        return seed;
    }
};

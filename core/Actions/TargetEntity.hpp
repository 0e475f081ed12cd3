#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Model/BrowserTarget.hpp"
#include "Settings/AppSettings.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// A browser target as scripts and the Focus filter name it: its id is the target
// itself (so an id is decoded, never looked up), its name what the user reads.
struct TargetEntity {
    std::string id;
    std::string name;
    bool operator==(const TargetEntity&) const = default;
};

namespace TargetEntities {

// The target's stored JSON form, compact, keys sorted, "/" written as "\/"; the
// browser id alone when it cannot be encoded.
std::string id(const BrowserTarget& target);
// The target an id names; nothing when it is not a target's JSON form.
std::optional<BrowserTarget> target(std::string_view id);

// The entity of an action: the target's label, then " — " and the signed-in accounts
// of its profile when the catalog knows them.
TargetEntity forAction(const BrowserTarget& target, const BrowserCatalog& catalog);
// The entity of the Focus filter: the target's label.
TargetEntity forFocus(const BrowserTarget& target, const BrowserCatalog& catalog);

// The actions' suggestions: the catalog's targets in the user's order, hidden ones left out.
std::vector<TargetEntity> suggested(const BrowserCatalog& catalog, const AppSettings& settings);
// The actions' look-up, in the order asked: an id that decodes is taken while the
// catalog has its browser and profile (whatever its container and private flag);
// the others are left out.
std::vector<TargetEntity> resolve(const std::vector<std::string>& ids, const BrowserCatalog& catalog);

}  // namespace TargetEntities
}  // namespace qg

/*
 * Turns browser targets into the id and name pairs that scripts and the Focus filter exchange, and
 * back. The id carries the whole target as JSON, so decoding needs no catalog; the catalog
 * supplies labels and account names, and tells which decoded targets still exist.
 */
#include "Actions/TargetEntity.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Support/JsonDocument.hpp"

#include <algorithm>

namespace qg {

std::string TargetEntities::id(const BrowserTarget& target) {
    try {
        // Slashes only occur inside strings, where "\/" reads back as "/".
        return Json::escapingSlashes(nlohmann::json(target).dump());
    } catch (const nlohmann::json::exception&) {
        // dump() throws on such text, and in this form the profile, container and private flag are
        // lost.
        return target.browser;  // text that is not UTF-8
    }
}

std::optional<BrowserTarget> TargetEntities::target(std::string_view id) {
    try {
        return nlohmann::json::parse(id).get<BrowserTarget>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

TargetEntity TargetEntities::forAction(const BrowserTarget& target, const BrowserCatalog& catalog) {
    TargetEntity entity = forFocus(target, catalog);
    if (const BrowserProfile* profile = catalog.profile(target))
        if (auto accounts = profile->accountsText()) entity.name += " — " + *accounts;
    return entity;
}

TargetEntity TargetEntities::forFocus(const BrowserTarget& target, const BrowserCatalog& catalog) {
    return {id(target), TargetLabel::text(target, catalog)};
}

std::vector<TargetEntity> TargetEntities::suggested(const BrowserCatalog& catalog, const AppSettings& settings) {
    std::vector<TargetEntity> out;
    for (const auto& target : settings.orderedTargets(catalog.allTargets())) out.push_back(forAction(target, catalog));
    return out;
}

std::vector<TargetEntity> TargetEntities::resolve(const std::vector<std::string>& ids, const BrowserCatalog& catalog) {
    const auto targets = catalog.allTargets();
    std::vector<TargetEntity> out;
    for (const auto& text : ids) {
        auto decoded = target(text);
        if (!decoded) continue;
        // Compared with the plain target of the profile, without container or private mode. An id
        // with container "work" therefore passes when its browser and profile are listed, and the
        // entity below is built from the decoded target, so the container is kept.
        const bool listed = std::any_of(targets.begin(), targets.end(), [&](const BrowserTarget& t) {
            return t.browser == decoded->browser && t.profile == decoded->profile && !t.container && !t.privateMode;
        });
        if (listed) out.push_back(forAction(*decoded, catalog));
    }
    return out;
}

}  // namespace qg

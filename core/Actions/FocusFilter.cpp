/*
 * Turns a chosen entity id into a Focus default, and offers the choices to pick from. A choice
 * passes from available or resolve, as an entity, to display for showing, while its id goes
 * through value to become a FocusDefault. applyToFile then stores that default. No state is kept
 * between calls; catalog and settings are read afresh each time.
 */
#include "Actions/FocusFilter.hpp"

#include "Setup/RouterSetup.hpp"
#include "Support/L10n.hpp"

namespace qg {

std::optional<FocusDefault> FocusFilter::value(const std::optional<std::string>& browserID, bool alwaysUse) {
    if (!browserID) return std::nullopt;
    auto target = TargetEntities::target(*browserID);
    if (!target) return std::nullopt;
    return FocusDefault{*target, alwaysUse};
}

FocusFilter::Display FocusFilter::display(const std::optional<TargetEntity>& browser, bool alwaysUse) {
    if (!browser) return {L10n::tr("No browser"), std::nullopt};
    return {browser->name, alwaysUse ? L10n::tr("Always open there") : L10n::tr("Suggested first in the picker")};
}

std::vector<TargetEntity> FocusFilter::available(const QuillgatePaths& paths, const DesktopHandlers& installed) {
    BrowserCatalog catalog;
    try {
        // Without a catalog there is nothing to offer, so this failure ends the call, while
        // unreadable settings below only cost the user's order.
        catalog = RouterSetup::loadCatalog(paths, installed, true);
    } catch (const std::exception&) {
        return {};
    }
    AppSettings settings;
    try {
        settings = AppSettings::load(paths.settings());
    } catch (const std::exception&) {}  // unreadable settings: the catalog's own order
    std::vector<TargetEntity> out;
    for (const auto& target : settings.orderedTargets(catalog.allTargets()))
        out.push_back(TargetEntities::forFocus(target, catalog));
    return out;
}

std::vector<TargetEntity> FocusFilter::resolve(const std::vector<std::string>& ids,
                                               const std::vector<TargetEntity>& available) {
    std::vector<TargetEntity> out;
    // The outer loop runs over the ids, so their order decides the result. An unknown id adds
    // nothing; an id given twice is added twice.
    for (const auto& id : ids)
        for (const auto& entity : available)
            if (entity.id == id) {
                out.push_back(entity);
                break;
            }
    return out;
}

void FocusFilter::applyToFile(const std::filesystem::path& settingsFile, const std::optional<FocusDefault>& value) {
    // Loading first keeps the other settings, and a throw here comes before the save, so the file
    // stays untouched.
    AppSettings settings = AppSettings::load(settingsFile);
    settings.focusDefault = value;
    settings.save(settingsFile);
}

}  // namespace qg

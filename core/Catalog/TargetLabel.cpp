/*
 * Joins the catalog names of a target's browser, profile and container into one label, adding only
 * the parts that the target has.
 */
#include "Catalog/TargetLabel.hpp"

#include "Support/L10n.hpp"

namespace qg::TargetLabel {

std::string text(const BrowserTarget& target, const BrowserCatalog& catalog) {
    const auto* browser = catalog.browser(target.browser);
    std::string label = browser ? browser->definition.name : target.browser;
    const BrowserProfile* profile = nullptr;
    if (target.profile) {
        profile = catalog.profile(target);
        label += " — " + (profile ? profile->name : *target.profile);
    }
    if (target.container) {
        std::string name = *target.container;
        // Container names are looked up within the found profile, so without one the label shows
        // the container's identifier.
        if (profile)
            for (const auto& c : profile->containers)
                if (c.id == *target.container) {
                    name = c.name;
                    break;
                }
        label += " · " + name;
    }
    if (target.privateMode) label += L10n::tr(" (private)");
    return label;
}

}  // namespace qg::TargetLabel

/*
 * Holds the checks made before a command is built: an argument cannot pass for an option, and a
 * target must name a browser and profile of the catalog.
 */
#include "Launch/LaunchCommand.hpp"

#include "Catalog/BrowserCatalog.hpp"

#include <algorithm>

namespace qg::LaunchCommand {

void requireNotOption(const std::string& argument) {
    if (argument.starts_with("-")) throw LaunchError::unsafeArgument(argument);
}

const CatalogBrowser& resolve(const BrowserTarget& target, const BrowserCatalog& catalog) {
    const CatalogBrowser* browser = catalog.browser(target.browser);
    if (!browser) throw LaunchError::unknownBrowser(target.browser);
    // A target without a profile skips this test; with an empty profile list, any named profile
    // throws.
    if (target.profile && std::none_of(browser->profiles.begin(), browser->profiles.end(),
                                       [&](const BrowserProfile& profile) { return profile.id == *target.profile; }))
        throw LaunchError::unknownProfile(target.browser, *target.profile);
    return *browser;
}

}  // namespace qg::LaunchCommand

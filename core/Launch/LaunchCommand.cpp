#include "Launch/LaunchCommand.hpp"

#include "Catalog/BrowserCatalog.hpp"

#include <algorithm>
#include <array>

namespace qg::LaunchCommand {

void requireNotOption(const std::string& argument) {
    if (argument.starts_with("-")) throw LaunchError::unsafeArgument(argument);
}

const CatalogBrowser& resolve(const BrowserTarget& target, const BrowserCatalog& catalog) {
    const CatalogBrowser* browser = catalog.browser(target.browser);
    if (!browser) throw LaunchError::unknownBrowser(target.browser);
    if (target.profile && std::none_of(browser->profiles.begin(), browser->profiles.end(),
                                       [&](const BrowserProfile& profile) { return profile.id == *target.profile; }))
        throw LaunchError::unknownProfile(target.browser, *target.profile);
    return *browser;
}

namespace {

constexpr std::string_view currentTab = "current tab";
constexpr std::string_view activeTab = "active tab";

constexpr std::array<std::string_view, 3> currentTabBrowsers{"com.apple.Safari", "com.apple.SafariTechnologyPreview",
                                                             "com.kagi.kagimacOS"};
constexpr std::array<std::string_view, 14> activeTabBrowsers{
    "com.google.Chrome",     "com.google.Chrome.beta",     "com.google.Chrome.dev",     "com.google.Chrome.canary",
    "org.chromium.Chromium", "com.brave.Browser",          "com.brave.Browser.beta",    "com.brave.Browser.nightly",
    "com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev", "com.microsoft.edgemac.Canary",
    "com.vivaldi.Vivaldi",   "company.thebrowser.Browser"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view id) {
    return std::find(table.begin(), table.end(), id) != table.end();
}

}  // namespace

std::optional<std::string> tabProperty(std::string_view desktopID) {
    if (contains(currentTabBrowsers, desktopID)) return std::string(currentTab);
    if (contains(activeTabBrowsers, desktopID)) return std::string(activeTab);
    return std::nullopt;
}

}  // namespace qg::LaunchCommand

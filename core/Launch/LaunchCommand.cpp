#include "Launch/LaunchCommand.hpp"

#include "Catalog/BrowserCatalog.hpp"
#include "Launch/LaunchFlags.hpp"

#include <algorithm>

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

LaunchPlan openPlan(std::vector<std::string> arguments, std::vector<std::string> warnings = {}) {
    return {std::string(open), std::move(arguments), std::move(warnings), {}, std::nullopt};
}

LaunchPlan browserPlan(const BrowserTarget& target, const std::string& link, const BrowserCatalog& catalog,
                       const OpenOptions& options) {
    const CatalogBrowser& browser = resolve(target, catalog);
    auto flags = LaunchFlags::of(browser, target, options.openIn, true);
    std::vector<std::string> arguments;
    if (options.background) arguments.push_back("-g");
    if (browser.definition.family == BrowserFamily::chromium || browser.definition.family == BrowserFamily::firefox)
        arguments.insert(arguments.end(), {"-na", browser.definition.appPath, "--args"});
    else
        arguments.insert(arguments.end(), {"-a", browser.definition.appPath});
    arguments.insert(arguments.end(), flags.arguments.begin(), flags.arguments.end());
    arguments.push_back(link);
    return openPlan(std::move(arguments), std::move(flags.warnings));
}

}  // namespace

std::optional<LaunchPlan> plan(const RouteTarget& target, const URL& link, const BrowserCatalog& catalog,
                               const OpenOptions& options, LaunchPlatform platform,
                               const ProfileWindowLookup& profileWindow) {
    if (platform == LaunchPlatform::linux) return linuxPlan(target, link, catalog, options);
    std::vector<std::string> head;
    if (options.background) head.push_back("-g");

    if (std::holds_alternative<RouteTarget::Ignore>(target.value)) return std::nullopt;
    if (auto* app = std::get_if<RouteTarget::OpenInApp>(&target.value)) {
        requireNotOption(app->desktopID);
        requireNotOption(link.absoluteString());
        head.insert(head.end(), {"-b", app->desktopID, link.absoluteString()});
        return openPlan(std::move(head));
    }
    if (auto* translated = std::get_if<RouteTarget::OpenLink>(&target.value)) {
        requireNotOption(translated->desktopID);
        requireNotOption(translated->url.absoluteString());
        head.insert(head.end(), {"-b", translated->desktopID, translated->url.absoluteString()});
        return openPlan(std::move(head));
    }
    const BrowserTarget& browser = std::get<RouteTarget::Open>(target.value).target;
    requireNotOption(link.absoluteString());
    if (options.openIn == OpenIn::currentTab) return currentTabPlan(browser, link, catalog, options, profileWindow);
    return browserPlan(browser, link.absoluteString(), catalog, options);
}

LaunchPlan planWithoutURL(const BrowserTarget& target, const BrowserCatalog& catalog, const OpenOptions& options,
                          LaunchPlatform platform) {
    if (platform == LaunchPlatform::linux) return linuxPlanWithoutURL(target, catalog, options);
    const CatalogBrowser& browser = resolve(target, catalog);
    auto flags = LaunchFlags::of(browser, target, options.openIn, false);
    std::vector<std::string> arguments;
    if (flags.arguments.empty()) {
        arguments = {"-a", browser.definition.appPath};
    } else {
        arguments = {"-na", browser.definition.appPath, "--args"};
        arguments.insert(arguments.end(), flags.arguments.begin(), flags.arguments.end());
    }
    return openPlan(std::move(arguments), std::move(flags.warnings));
}

}  // namespace qg::LaunchCommand

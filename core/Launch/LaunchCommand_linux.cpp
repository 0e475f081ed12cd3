/*
 * Plans launches for Linux from a routing decision. Applications and translated links go to
 * gtk-launch; a browser is resolved in the catalog and run directly, with its own launch
 * arguments, the flags from LaunchFlags and the link, in that order. Every plan leaves its
 * fallbacks empty, because replacing the current tab is never offered here.
 */
#include "Launch/LaunchCommand.hpp"

#include "Catalog/BrowserCatalog.hpp"
#include "Launch/LaunchFlags.hpp"
#include "LinkPrep/AppLinks.hpp"

namespace qg::LaunchCommand {

namespace {

// A leading "-" in either text throws, since gtk-launch or env could read it as an option.
LaunchPlan applicationPlan(const std::string& desktopID, const std::string& link, std::vector<std::string> warnings) {
    requireNotOption(desktopID);
    requireNotOption(link);
    return {std::string(env), {std::string(gtkLaunch), desktopID, link}, std::move(warnings), {}, std::nullopt};
}

}  // namespace

std::optional<LaunchPlan> plan(const RouteTarget& target, const URL& link, const BrowserCatalog& catalog,
                               const OpenOptions& options, const ProfileWindowLookup&) {
    std::vector<std::string> warnings;
    if (options.background) warnings.push_back("opening in the background is not available on Linux");

    // No plan means no warnings either: one collected above is dropped.
    if (std::holds_alternative<RouteTarget::Ignore>(target.value)) return std::nullopt;
    if (auto* app = std::get_if<RouteTarget::OpenInApp>(&target.value))
        return applicationPlan(app->desktopID, link.absoluteString(), std::move(warnings));
    // Opens the translated address, not the `link` that was passed in.
    if (auto* translated = std::get_if<RouteTarget::OpenLink>(&target.value))
        return applicationPlan(AppLinks::launchDesktopID(translated->desktopID), translated->url.absoluteString(),
                               std::move(warnings));

    const BrowserTarget& t = std::get<RouteTarget::Open>(target.value).target;
    const std::string& text = link.absoluteString();
    requireNotOption(text);
    OpenIn openIn = options.openIn;
    if (openIn == OpenIn::currentTab) {
        if (!t.privateMode) warnings.push_back("current tab is not available on Linux: opened in a new tab");
        // Changed before the flags are computed, so LaunchFlags sees a plain new tab request.
        openIn = OpenIn::newTab;
    }
    const CatalogBrowser& browser = resolve(t, catalog);
    auto flags = LaunchFlags::of(browser, t, openIn, true);
    std::vector<std::string> arguments = browser.definition.launchArguments;
    arguments.insert(arguments.end(), flags.arguments.begin(), flags.arguments.end());
    arguments.push_back(text);
    // Warnings about the platform come first, those about the browser's flags after them.
    warnings.insert(warnings.end(), flags.warnings.begin(), flags.warnings.end());
    return LaunchPlan{browser.definition.appPath, std::move(arguments), std::move(warnings), {}, std::nullopt};
}

LaunchPlan planWithoutURL(const BrowserTarget& target, const BrowserCatalog& catalog, const OpenOptions& options) {
    const CatalogBrowser& browser = resolve(target, catalog);
    // The last argument is false here and true in plan, which also appends a link.
    auto flags = LaunchFlags::of(browser, target, options.openIn, false);
    std::vector<std::string> arguments = browser.definition.launchArguments;
    arguments.insert(arguments.end(), flags.arguments.begin(), flags.arguments.end());
    return {browser.definition.appPath, std::move(arguments), std::move(flags.warnings), {}, std::nullopt};
}

CurrentTabSupport currentTabSupport(const BrowserTarget& target, const BrowserCatalog&, bool) {
    using Reason = CurrentTabSupport::Reason;
    // Neither the catalog nor a window lookup can change the answer, so an unknown browser gives
    // notScriptable instead of an error.
    return CurrentTabSupport::unavailable(target.privateMode ? Reason::privateWindow : Reason::notScriptable);
}

}  // namespace qg::LaunchCommand

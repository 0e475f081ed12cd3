/*
 * Plans launches on Linux as a program path with its arguments. Applications go through
 * gtk-launch, while browsers are resolved in the catalog and run by their own program: launch
 * arguments first, then the flags of the family, then the link. Wishes that a browser or the
 * platform cannot meet become warnings on the plan and do not stop it.
 */
#include "Launch/LaunchCommand.hpp"

#include "Catalog/BrowserCatalog.hpp"
#include "LinkPrep/AppLinks.hpp"

namespace qg::LaunchCommand {

namespace {

// Both texts become arguments of gtk-launch, so a leading "-" in either one throws before a plan
// is made.
LaunchPlan applicationPlan(const std::string& desktopID, const std::string& link, std::vector<std::string> warnings) {
    requireNotOption(desktopID);
    requireNotOption(link);
    return {std::string(env), {std::string(gtkLaunch), desktopID, link}, std::move(warnings), {}, std::nullopt};
}

// Firefox finds a profile of the profiles root it reads by name; a profile listed only
// by its other root is given by folder.
std::vector<std::string> firefoxProfileArguments(const BrowserTarget& target, const BrowserCatalog& catalog) {
    if (!target.profile) return {};
    const BrowserProfile* profile = catalog.profile(target);
    // A profile that the catalog lookup does not find is also passed by name.
    if (!profile || !profile->openByPath) return {"-P", *target.profile};
    // The folder is the value of "--profile", so it must not look like an option itself.
    requireNotOption(profile->path.string());
    return {"--profile", profile->path.string()};
}

}  // namespace

std::optional<LaunchPlan> linuxPlan(const RouteTarget& target, const URL& link, const BrowserCatalog& catalog,
                                    const OpenOptions& options) {
    std::vector<std::string> warnings;
    if (options.background) warnings.push_back("opening in the background is not available on Linux");

    // Returning here also drops a background warning collected above.
    if (std::holds_alternative<RouteTarget::Ignore>(target.value)) return std::nullopt;
    if (auto* app = std::get_if<RouteTarget::OpenInApp>(&target.value))
        return applicationPlan(app->bundleID, link.absoluteString(), std::move(warnings));
    if (auto* translated = std::get_if<RouteTarget::OpenLink>(&target.value))
        return applicationPlan(AppLinks::launchDesktopID(translated->bundleID), translated->url.absoluteString(),
                               std::move(warnings));

    const BrowserTarget& t = std::get<RouteTarget::Open>(target.value).target;
    const std::string& text = link.absoluteString();
    // Checked before resolve, so for a bad link to an unknown browser the link is what gets
    // reported.
    requireNotOption(text);
    OpenIn openIn = options.openIn;
    if (openIn == OpenIn::currentTab) {
        // A private target falls back to a new tab without this warning.
        if (!t.privateMode) warnings.push_back("current tab is not available on Linux: opened in a new tab");
        openIn = OpenIn::newTab;
    }
    const BrowserDefinition& d = resolve(t, catalog).definition;
    const bool newWindow = openIn == OpenIn::newWindow;

    std::vector<std::string> arguments = d.launchArguments;
    switch (d.family) {
    case BrowserFamily::chromium: {
        auto flags = chromiumFlags(t, d);
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        if (newWindow) arguments.push_back("--new-window");
        break;
    }
    case BrowserFamily::firefox: {
        auto profile = firefoxProfileArguments(t, catalog);
        arguments.insert(arguments.end(), profile.begin(), profile.end());
        // Exactly one of the three is passed, and private mode wins: a private target with
        // newWindow gets "--private-window". Firefox takes the link as the value of this flag, so
        // nothing may be added between the two.
        arguments.push_back(t.privateMode ? "--private-window" : newWindow ? "--new-window" : "--new-tab");
        if (t.container)
            warnings.push_back("Firefox containers need the companion extension; opening without container");
        break;
    }
    case BrowserFamily::safari:
    case BrowserFamily::other:
        // These families get no flags at all, so both wishes end as warnings and the link is
        // opened with the launch arguments alone.
        if (t.privateMode) warnings.push_back("private mode is not supported for " + d.name);
        if (newWindow) warnings.push_back("new window is not supported for " + d.name + " (its own setting decides)");
        break;
    }
    // The link goes last for every family, after all switches.
    arguments.push_back(text);
    return LaunchPlan{d.appPath, std::move(arguments), std::move(warnings), {}, std::nullopt};
}

// Mirrors linuxPlan without a link: the same resolve and profile choice, but no tab or window flag
// for Firefox, since those would expect a link after them.
LaunchPlan linuxPlanWithoutURL(const BrowserTarget& target, const BrowserCatalog& catalog,
                               const OpenOptions& options) {
    const BrowserDefinition& d = resolve(target, catalog).definition;
    std::vector<std::string> arguments = d.launchArguments;
    std::vector<std::string> warnings;
    switch (d.family) {
    case BrowserFamily::chromium: {
        auto flags = chromiumFlags(target, d);
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        if (options.openIn == OpenIn::newWindow) arguments.push_back("--new-window");
        break;
    }
    case BrowserFamily::firefox: {
        auto profile = firefoxProfileArguments(target, catalog);
        arguments.insert(arguments.end(), profile.begin(), profile.end());
        // This flag can stand without a link and then opens an empty private window.
        if (target.privateMode) arguments.push_back("--private-window");
        break;
    }
    case BrowserFamily::safari:
    case BrowserFamily::other:
        if (target.privateMode) warnings.push_back("private mode is not supported for " + d.name);
        break;
    }
    return {d.appPath, std::move(arguments), std::move(warnings), {}, std::nullopt};
}

}  // namespace qg::LaunchCommand

#include "Launch/LaunchFlags.hpp"

#include "Catalog/CatalogBrowser.hpp"
#include "Launch/LaunchCommand.hpp"

#include <algorithm>
#include <string_view>

namespace qg::LaunchFlags {
namespace {

// What a family's command line can say. An empty flag: the family has none.
struct FamilyFlags {
    std::string_view privateWindow;
    std::string_view newWindow;
    std::string_view newTab;
    // The private flag opens a window of its own, in place of the new-window or new-tab flag.
    bool privateReplacesPlacement = false;
    // The new-window flag is also given when no link follows.
    bool placesWithoutLink = false;
    // Containers are opened by a companion extension, not by a flag.
    bool containersNeedExtension = false;
};

constexpr FamilyFlags chromium{"--incognito", "--new-window", "", false, true, false};
constexpr FamilyFlags firefox{"--private-window", "--new-window", "--new-tab", true, false, true};
constexpr FamilyFlags none{};

const FamilyFlags& familyFlags(BrowserFamily family) {
    switch (family) {
    case BrowserFamily::chromium: return chromium;
    case BrowserFamily::firefox: return firefox;
    case BrowserFamily::safari:
    case BrowserFamily::other: return none;
    }
    return none;
}

// Chromium: "--user-data-dir=" for a browser that names its data folder, then
// "--profile-directory=". Firefox finds a profile of the profiles root it reads by name;
// a profile listed only by another root is given by folder.
std::vector<std::string> profileArguments(const CatalogBrowser& browser, const BrowserTarget& target) {
    const BrowserDefinition& d = browser.definition;
    std::vector<std::string> arguments;
    switch (d.family) {
    case BrowserFamily::chromium:
        if (d.explicitUserDataDir && d.dataDir) arguments.push_back("--user-data-dir=" + *d.dataDir);
        if (target.profile) arguments.push_back("--profile-directory=" + *target.profile);
        break;
    case BrowserFamily::firefox: {
        if (!target.profile) break;
        auto profile = std::find_if(browser.profiles.begin(), browser.profiles.end(),
                                    [&](const BrowserProfile& p) { return p.id == *target.profile; });
        if (profile == browser.profiles.end() || !profile->openByPath) {
            arguments = {"-P", *target.profile};
        } else {
            LaunchCommand::requireNotOption(profile->path.string());
            arguments = {"--profile", profile->path.string()};
        }
        break;
    }
    case BrowserFamily::safari:
    case BrowserFamily::other: break;
    }
    return arguments;
}

}  // namespace

Flags of(const CatalogBrowser& browser, const BrowserTarget& target, OpenIn openIn, bool withLink) {
    const FamilyFlags& family = familyFlags(browser.definition.family);
    const std::string& name = browser.definition.name;
    Flags out{profileArguments(browser, target), {}};
    if (target.privateMode) {
        if (family.privateWindow.empty())
            out.warnings.push_back("private mode is not supported for " + name);
        else
            out.arguments.emplace_back(family.privateWindow);
    }
    const bool placed = target.privateMode && family.privateReplacesPlacement;
    if (!placed && (withLink || family.placesWithoutLink)) {
        if (openIn != OpenIn::newWindow) {
            if (!family.newTab.empty()) out.arguments.emplace_back(family.newTab);
        } else if (!family.newWindow.empty()) {
            out.arguments.emplace_back(family.newWindow);
        } else if (withLink) {
            out.warnings.push_back("new window is not supported for " + name + " (its own setting decides)");
        }
    }
    if (withLink && target.container && family.containersNeedExtension)
        out.warnings.push_back("Firefox containers need the companion extension; opening without container");
    return out;
}

}  // namespace qg::LaunchFlags

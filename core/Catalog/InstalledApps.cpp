#include "Catalog/InstalledApps.hpp"

#include <algorithm>
#include <set>

namespace qg::InstalledApps {

const std::vector<std::string> excludedBundleIDs{
    "com.k7w.quillgate",    "com.tolvaskar.Velja",     "net.kassett.finicky",  "se.ravnelt.finicky",
    "com.choosyosx.Choosy", "com.halden-vorst.Choosy", "com.browserosaurus",   "com.googlecode.iterm2",
    "com.apple.Terminal",   "dev.warp.Warp-Stable",    "com.brasmoen.ghostty", "com.parallels.desktop.console",
};

std::vector<InstalledApp> httpHandlers(const Registry& registry, const std::optional<std::string>& ownBundleID) {
    std::vector<InstalledApp> out;
    if (!registry) return out;
    std::set<std::string> seen;
    for (const auto& app : registry(probeURL)) {
        if (!app.desktopID) continue;
        const std::string& id = *app.desktopID;
        if (ownBundleID && id == *ownBundleID) continue;
        if (std::find(excludedBundleIDs.begin(), excludedBundleIDs.end(), id) != excludedBundleIDs.end()) continue;
        if (id.rfind("com.parallels.winapp.", 0) == 0) continue;
        if (app.path.find("/Library/Caches/") != std::string::npos) continue;
        if (app.path.find(".app/Contents/") != std::string::npos) continue;
        if (!seen.insert(id).second) continue;
        out.emplace_back(id, app.path);
    }
    return out;
}

}  // namespace qg::InstalledApps

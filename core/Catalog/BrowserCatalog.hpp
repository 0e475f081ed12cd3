#pragma once

#include "Catalog/BrowserHomes.hpp"
#include "Catalog/CatalogBrowser.hpp"
#include "Catalog/ProfileAvatar.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/Candidate.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

struct DesktopEntry;

// A custom-definitions file that exists but cannot be decoded.
class CatalogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where a link can be opened: every browser with its profiles and containers.
// An immutable value once built; every query is a linear scan without I/O.
struct BrowserCatalog {
    std::vector<CatalogBrowser> browsers;
    // Profiles were not scanned: every target is a whole browser.
    bool browserLevelOnly = false;

    BrowserCatalog() = default;
    explicit BrowserCatalog(std::vector<CatalogBrowser> browsers) : browsers(std::move(browsers)) {}

    // Every browser's targets in catalog order; one browser-level target per
    // browser when `browserLevelOnly`.
    std::vector<BrowserTarget> allTargets() const;
    // The target as it can be opened (browser level when `browserLevelOnly`).
    BrowserTarget openable(const BrowserTarget& target) const;
    // When `browserLevelOnly`, candidates reduced to browser level and merged per
    // browser (first weight and position kept, new reason details appended).
    std::vector<Candidate> openable(const std::vector<Candidate>& candidates) const;
    bool canOpenPrivately(std::string_view browserID) const;
    // The first browser with exactly this identifier; points into this catalog.
    const CatalogBrowser* browser(std::string_view browserID) const;
    // The catalog browser of a running process: the first browser with an explicit data
    // folder equal to `userDataDir` (both expanded and standardised), else the browser
    // whose identifier is `desktopID`.
    std::optional<std::string> browserID(std::string_view desktopID,
                                         const std::optional<std::string>& userDataDir) const;
    // The first profile of the target's browser whose id equals the target's profile.
    const BrowserProfile* profile(const BrowserTarget& target) const;
    // The browsers whose profile data is withheld, in catalog order.
    std::vector<CatalogBrowser> blockedBrowsers() const;
    // The badge of the target's container or profile; nothing for a browser-level target.
    std::optional<ProfileAvatar> avatar(const BrowserTarget& target) const;

    // Freedesktop discovery: handler desktop entries named by the known Linux
    // browsers (data folders under `homes`), programs resolved on `searchPath`. A
    // Firefox-family browser lists the profiles of all its row's profiles roots.
    static BrowserCatalog discover(const std::vector<DesktopEntry>& entries,
                                   const std::vector<BrowserDefinition>& custom, const BrowserHomes& homes,
                                   const std::optional<std::string>& searchPath,
                                   const std::function<bool(const std::string&)>& isExecutable,
                                   bool scanProfiles = true);
    // The definitions of a "browsers.json" file; empty when there is none. Throws
    // FileError when it cannot be read and CatalogError when it cannot be decoded.
    static std::vector<BrowserDefinition> loadCustomDefinitions(const std::filesystem::path& file);
    // Decodes the text of a "browsers.json" file; throws CatalogError.
    static std::vector<BrowserDefinition> decodeCustomDefinitions(std::string_view text);
    // Custom definitions replace same-id definitions in place, others are appended;
    // then each browser's profiles are read (when `scanProfiles`) and its withheld flag set.
    // `otherProfileRoots`: by browser id, the Firefox profiles roots read besides the data
    // folder of a definition that no custom definition replaced.
    static BrowserCatalog assemble(
        std::vector<BrowserDefinition> definitions, const std::vector<BrowserDefinition>& custom, bool scanProfiles,
        const std::map<std::string, std::vector<std::filesystem::path>>& otherProfileRoots = {});
};

}  // namespace qg

#include "Launch/ChromiumDataDirs.hpp"

#include "Catalog/KnownBrowsers.hpp"
#include "Launch/ChromiumLaunch.hpp"

namespace qg::ChromiumDataDirs {

std::optional<std::string> defaultDir(std::string_view desktopID, const std::filesystem::path& appSupport) {
    const auto* row = KnownBrowsers::entry(desktopID);
    if (!row || !row->dataDir) return std::nullopt;
    return ChromiumLaunch::standardized((appSupport / *row->dataDir).string());
}

}  // namespace qg::ChromiumDataDirs

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qg::ChromiumDataDirs {

// The data folder a known browser uses when it is started without "--user-data-dir":
// its row's relative folder under `appSupport`, standardised. Nothing for an unknown
// browser or a row without a data folder.
std::optional<std::string> defaultDir(std::string_view desktopID, const std::filesystem::path& appSupport);

}  // namespace qg::ChromiumDataDirs

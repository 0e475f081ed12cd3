#include "Model/LaunchPlatform.hpp"

namespace qg::LaunchPlatforms {

std::string_view text(LaunchPlatform platform) {
    switch (platform) {
    case LaunchPlatform::macOS: return "macOS";
    case LaunchPlatform::linux: return "linux";
    }
    return "macOS";
}

std::optional<LaunchPlatform> fromText(std::string_view value) {
    for (auto platform : all)
        if (text(platform) == value) return platform;
    return std::nullopt;
}

}  // namespace qg::LaunchPlatforms

#pragma once

#include "Support/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

// GNU dialects predefine `linux` as a macro; the enumeration below needs the word.
#ifdef linux
#undef linux
#endif

namespace qg {

// The platform a launch plan is made for and whose key names a text uses.
enum class LaunchPlatform { macOS, linux };

namespace LaunchPlatforms {
inline constexpr auto names =
    enumText<LaunchPlatform>({{LaunchPlatform::macOS, "macOS"}, {LaunchPlatform::linux, "linux"}});
inline constexpr auto all = names.all();
inline std::string_view text(LaunchPlatform platform) { return names.text(platform); }
// Exact, case-sensitive match of a text value.
inline std::optional<LaunchPlatform> fromText(std::string_view text) { return names.fromText(text); }
// The back end of the system this program was built for.
#ifdef __APPLE__
inline constexpr LaunchPlatform current = LaunchPlatform::macOS;
#else
inline constexpr LaunchPlatform current = LaunchPlatform::linux;
#endif
}  // namespace LaunchPlatforms

}  // namespace qg

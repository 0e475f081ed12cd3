#pragma once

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
inline constexpr std::array<LaunchPlatform, 2> all{LaunchPlatform::macOS, LaunchPlatform::linux};
std::string_view text(LaunchPlatform platform);
// Exact, case-sensitive match of a text value.
std::optional<LaunchPlatform> fromText(std::string_view text);
// The back end of the system this program was built for.
#ifdef __APPLE__
inline constexpr LaunchPlatform current = LaunchPlatform::macOS;
#else
inline constexpr LaunchPlatform current = LaunchPlatform::linux;
#endif
}  // namespace LaunchPlatforms

}  // namespace qg

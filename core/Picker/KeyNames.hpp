#pragma once

#include "Launch/LaunchPlatform.hpp"

#include <string>

namespace qg {

// The modifier keys as the keyboards of a platform name them: the Mac's symbols ⌘ and ⌥,
// Ctrl and Alt elsewhere. Texts are written with the Mac's symbols and named for the
// platform where they are shown.
namespace KeyNames {

// "⌘" or "Ctrl".
std::string command(LaunchPlatform platform = LaunchPlatforms::current);
// "⌥" or "Alt".
std::string option(LaunchPlatform platform = LaunchPlatforms::current);
// The text with ⌘ and ⌥ named for the platform. Off the Mac a name followed by a key
// is joined to it with "+": "⌘L" becomes "Ctrl+L", "⌘⌥" "Ctrl+Alt", and a lone "⌥" "Alt".
std::string written(const std::string& text, LaunchPlatform platform = LaunchPlatforms::current);

}  // namespace KeyNames
}  // namespace qg

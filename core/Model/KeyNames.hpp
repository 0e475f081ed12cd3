#pragma once

#include "Model/LaunchPlatform.hpp"
#include "Model/ModifierKeys.hpp"

#include <string>

namespace qg {

// The modifier keys as the keyboards of a platform name them: the Mac's symbols ⌘, ⌥ and ⇧,
// Ctrl, Alt and Shift elsewhere. Texts are written with the Mac's symbols and named for the
// platform where they are shown.
namespace KeyNames {

// "⌘" or "Ctrl".
std::string command(LaunchPlatform platform = LaunchPlatforms::current);
// "⌥" or "Alt".
std::string option(LaunchPlatform platform = LaunchPlatforms::current);
// "⇧" or "Shift".
std::string shift(LaunchPlatform platform = LaunchPlatforms::current);
// The text with ⌘, ⌥ and ⇧ named for the platform. Off the Mac a name followed by a key
// is joined to it with "+": "⌘L" becomes "Ctrl+L", "⇧⌘N" "Shift+Ctrl+N", and a lone "⌥" "Alt".
std::string written(const std::string& text, LaunchPlatform platform = LaunchPlatforms::current);

// The modifiers held while clicking a link, as the desktop reads them: on the Mac "⌃⇧⌘⌥"
// in that order; on Linux, where Super stands for Command and Ctrl is Control,
// "Shift+Ctrl+Alt+Super". Empty for no key.
std::string held(ModifierKeys keys, LaunchPlatform platform = LaunchPlatforms::current);

}  // namespace KeyNames
}  // namespace qg

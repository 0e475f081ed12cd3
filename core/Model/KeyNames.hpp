#pragma once

#include "Model/ModifierKeys.hpp"

#include <string>

namespace qg {

// The modifier keys as the keyboards here name them: Ctrl, Alt and Shift. Texts are written
// with the symbols ⌘, ⌥ and ⇧ and named for this desktop where they are shown.
namespace KeyNames {

// "Ctrl".
std::string command();
// "Alt".
std::string option();
// "Shift".
std::string shift();
// The text with ⌘, ⌥ and ⇧ named for this desktop; a name followed by a key is joined to it
// with "+": "⌘L" becomes "Ctrl+L", "⇧⌘N" "Shift+Ctrl+N", and a lone "⌥" "Alt".
std::string written(const std::string& text);

// The modifiers held while clicking a link, as the desktop reads them: Super stands for
// Command and Ctrl is Control, "Shift+Ctrl+Alt+Super". Empty for no key.
std::string held(ModifierKeys keys);

}  // namespace KeyNames
}  // namespace qg

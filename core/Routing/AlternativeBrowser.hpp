#pragma once

#include "Model/ModifierKeys.hpp"
#include "Routing/ClickOverride.hpp"
#include "Settings/AppSettings.hpp"

namespace qg {

namespace AlternativeBrowser {

// The override for a click made with `held` keys: none unless every key of the
// chosen combination is held (extra keys do not matter); then the alternative
// target when one is set and the action opens it, otherwise the picker.
ClickOverride decide(ModifierKeys held, const AppSettings& settings);

}  // namespace AlternativeBrowser
}  // namespace qg

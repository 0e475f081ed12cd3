/*
 * Turns the held keys and the settings into a ClickOverride.
 */
#include "Routing/AlternativeBrowser.hpp"

namespace qg::AlternativeBrowser {

ClickOverride decide(ModifierKeys held, const AppSettings& settings) {
    // Tested before the keys, so the result for off does not depend on what keys() returns for it.
    if (settings.alternativeModifier == AlternativeModifier::off) return ClickOverride::none();
    if (!held.contains(AlternativeModifiers::keys(settings.alternativeModifier))) return ClickOverride::none();
    if (settings.alternativeAction == AlternativeAction::openAlternative && settings.alternativeBrowser)
        return ClickOverride::open(*settings.alternativeBrowser);
    return ClickOverride::pick();
}

}  // namespace qg::AlternativeBrowser

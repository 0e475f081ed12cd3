/*
 * Ties each action of the click override to its text through a single table, which also supplies
 * the list of values, so text and value can't drift apart between the two directions.
 */
#pragma once

#include "Support/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace qg {

// What the click override does.
enum class AlternativeAction { openAlternative, showPicker };

namespace AlternativeActions {
inline constexpr auto names = enumText<AlternativeAction>(
    {{AlternativeAction::openAlternative, "openAlternative"}, {AlternativeAction::showPicker, "showPicker"}});
inline constexpr auto all = names.all();
inline std::string_view text(AlternativeAction value) { return names.text(value); }
inline std::optional<AlternativeAction> fromText(std::string_view text) { return names.fromText(text); }
}  // namespace AlternativeActions

}  // namespace qg

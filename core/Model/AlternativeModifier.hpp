#pragma once

#include "Model/ModifierKeys.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// The key combination that triggers the click override.
enum class AlternativeModifier { off, commandOption, option, shiftOption, shiftCommand };

namespace AlternativeModifiers {
inline constexpr std::array<AlternativeModifier, 5> all{AlternativeModifier::off, AlternativeModifier::commandOption,
                                                        AlternativeModifier::option, AlternativeModifier::shiftOption,
                                                        AlternativeModifier::shiftCommand};
std::string_view text(AlternativeModifier value);
std::optional<AlternativeModifier> fromText(std::string_view text);
ModifierKeys keys(AlternativeModifier value);
// The keys as the desktop names them (KeyNames::held): "Alt+Super"; empty for off.
std::string keyNames(AlternativeModifier value);
}  // namespace AlternativeModifiers

}  // namespace qg

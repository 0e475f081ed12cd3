/*
 * Gives each state of a logged link one fixed text and converts between the two in both
 * directions. Both conversions and the list of all states read the same compile-time table, so
 * they follow its rows together.
 */
#pragma once

#include "Support/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace qg {

// Where a logged link stands.
enum class DecisionStatus { pending, routed, picked, cancelled, failed, ignored };

namespace DecisionStatuses {
// A status added to the enum needs its row here as well, since the enum alone gives the lookups no
// text; with the row for picked, the status maps to "picked" and back.
inline constexpr auto names = enumText<DecisionStatus>({{DecisionStatus::pending, "pending"},
                                                        {DecisionStatus::routed, "routed"},
                                                        {DecisionStatus::picked, "picked"},
                                                        {DecisionStatus::cancelled, "cancelled"},
                                                        {DecisionStatus::failed, "failed"},
                                                        {DecisionStatus::ignored, "ignored"}});
inline constexpr auto all = names.all();
inline std::string_view text(DecisionStatus status) { return names.text(status); }
// Exact, case-sensitive match of a text value.
inline std::optional<DecisionStatus> fromText(std::string_view text) { return names.fromText(text); }
}  // namespace DecisionStatuses

}  // namespace qg

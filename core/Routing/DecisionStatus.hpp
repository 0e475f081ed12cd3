/*
 * Converts a logged link's status to and from its lowercase word; the switch in text() holds the
 * spellings for both directions.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qg {

// Where a logged link stands.
enum class DecisionStatus { pending, routed, picked, cancelled, failed, ignored };

namespace DecisionStatuses {
// fromText() searches only this list, so a status missing here would have a text that cannot be
// read back.
inline constexpr std::array<DecisionStatus, 6> all{DecisionStatus::pending,   DecisionStatus::routed,
                                                   DecisionStatus::picked,    DecisionStatus::cancelled,
                                                   DecisionStatus::failed,    DecisionStatus::ignored};
inline std::string_view text(DecisionStatus status) {
    switch (status) {
    case DecisionStatus::pending: return "pending";
    case DecisionStatus::routed: return "routed";
    case DecisionStatus::picked: return "picked";
    case DecisionStatus::cancelled: return "cancelled";
    case DecisionStatus::failed: return "failed";
    case DecisionStatus::ignored: return "ignored";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "pending";
}
// Exact, case-sensitive match of a text value.
inline std::optional<DecisionStatus> fromText(std::string_view value) {
    for (auto s : all)
        if (text(s) == value) return s;
    // "Routed" ends here, since only "routed" matches.
    return std::nullopt;
}
}  // namespace DecisionStatuses

}  // namespace qg

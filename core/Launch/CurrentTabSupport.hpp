/*
 * Holds the answer as a variant with two alternatives: unavailable with a reason, or available
 * with nothing more. The two factory functions build it and isAvailable and reason read it, so
 * callers need not handle the variant.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <variant>

namespace qg {

// Whether a link can be put into the tab the user is looking at.
struct CurrentTabSupport {
    enum class Reason { notScriptable, severalProfiles, separateInstance, privateWindow };
    struct Unavailable {
        Reason reason;
        bool operator==(const Unavailable&) const = default;
    };
    struct Available {
        bool operator==(const Available&) const = default;
    };
    using Value = std::variant<Unavailable, Available>;

    Value value;

    static CurrentTabSupport available() { return {Available{}}; }
    static CurrentTabSupport unavailable(Reason reason) { return {Unavailable{reason}}; }

    bool isAvailable() const { return std::holds_alternative<Available>(value); }
    // The reason of an unavailable answer.
    std::optional<Reason> reason() const {
        if (auto* u = std::get_if<Unavailable>(&value)) return u->reason;
        return std::nullopt;
    }

    bool operator==(const CurrentTabSupport&) const = default;
};

namespace CurrentTabReasons {
// fromText searches this array, so a reason added to the enumeration must be listed here too, or
// its text is not recognised.
inline constexpr std::array<CurrentTabSupport::Reason, 4> all{
    CurrentTabSupport::Reason::notScriptable, CurrentTabSupport::Reason::severalProfiles,
    CurrentTabSupport::Reason::separateInstance, CurrentTabSupport::Reason::privateWindow};
std::string_view text(CurrentTabSupport::Reason reason);
// Exact, case-sensitive match of a text value.
std::optional<CurrentTabSupport::Reason> fromText(std::string_view text);
}  // namespace CurrentTabReasons

}  // namespace qg

template <>
struct std::hash<qg::CurrentTabSupport> {
    // Available hashes to 0 and a reason to its position plus one: notScriptable gives 1,
    // privateWindow 4. Equal answers therefore hash alike.
    size_t operator()(const qg::CurrentTabSupport& s) const noexcept {
        auto reason = s.reason();
        return reason ? static_cast<size_t>(*reason) + 1 : 0;
    }
};

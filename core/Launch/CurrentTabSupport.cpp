/*
 * Turns the reasons for an unavailable current tab into fixed words and back; fromText compares
 * against text, so both directions share one set of words.
 */
#include "Launch/CurrentTabSupport.hpp"

namespace qg::CurrentTabReasons {

using Reason = CurrentTabSupport::Reason;

std::string_view text(Reason reason) {
    switch (reason) {
    case Reason::notScriptable: return "notScriptable";
    case Reason::severalProfiles: return "severalProfiles";
    case Reason::separateInstance: return "separateInstance";
    case Reason::privateWindow: return "privateWindow";
    }
    // Reached only by a value outside the enumeration.
    return "notScriptable";
}

std::optional<Reason> fromText(std::string_view value) {
    for (auto reason : all)
        if (text(reason) == value) return reason;
    return std::nullopt;
}

}  // namespace qg::CurrentTabReasons

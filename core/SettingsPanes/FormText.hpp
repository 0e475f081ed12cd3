#pragma once

#include <string>
#include <string_view>

namespace qg::FormText {

// Prefixes of the forms' inline result lines; never localised.
inline constexpr std::string_view warning = "\u26A0\uFE0E ";
inline constexpr std::string_view result = "\u2192 ";

// The text without the spaces and tabs at both ends (line breaks stay).
inline std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace qg::FormText

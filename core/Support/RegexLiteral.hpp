#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qg::Regex {

// The longest run of plain ASCII characters that every match of the ICU pattern
// must contain, as written in the pattern. A search over ASCII text that lacks it
// (compared without case when the pattern is matched so) cannot find a match, so
// the match engine need not run. Empty when nothing is certain: for patterns with
// alternation at the top level, inline flags, quoting, escapes that stand for
// other characters, or anything else outside this plain reading.
std::string requiredLiteral(std::string_view pattern);

// For a pattern anchored at the start of the text ("^" or "\A" first, no "|" at the
// top level), the most code points any match can span, counting each character as
// three (case-insensitive matching may take a character for up to three); a search
// need only look at that many code points of a text, and three more for "$" and
// boundaries. Nothing for other patterns and for anything outside a plain reading:
// unbounded repeats, back references, look-around, inline flags, quoting, graphemes.
std::optional<size_t> anchoredMatchBound(std::string_view pattern);

// For a pattern anchored at the start of the text ("^" or "\A" first, no "|" at the
// top level, no inline flags or quoting anywhere), the plain ASCII characters every match
// starts with, as written in the pattern, ASCII letters lower-cased. A match in ASCII text
// (with the pattern matched without case, or with) begins with them, compared without
// case: a text that does not cannot match. Empty when nothing is certain.
std::string anchoredLiteralPrefix(std::string_view pattern);

// Whether `text` contains `literal`, ASCII letters compared without case.
bool containsIgnoringASCIICase(std::string_view text, std::string_view literal);

}  // namespace qg::Regex

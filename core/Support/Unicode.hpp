#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Small helpers over UTF-8 text by code point and by user-perceived character.
// Invalid sequences count as U+FFFD.
namespace Unicode {

// The code points of the text, in order.
std::vector<char32_t> codePoints(std::string_view text);
// The Unicode White_Space property (blanks, tabs, line ends, no-break spaces and the like).
bool isWhiteSpace(char32_t c);
// General categories L*, M* (letters and marks) and N* (numbers) as one set.
bool isLetterOrMark(char32_t c);
bool isNumber(char32_t c);
// Decimal digits (category Nd).
bool isDecimalDigit(char32_t c);

// The text without White_Space characters at either end.
std::string trimWhiteSpace(std::string_view text);
// The text without space separators (category Zs) and tabs at either end; line ends stay.
std::string trimBlanks(std::string_view text);
// The pieces between runs of White_Space characters, empty pieces left out.
std::vector<std::string> splitOnWhiteSpace(std::string_view text);
bool containsWhiteSpace(std::string_view text);
// The text split into grapheme clusters.
std::vector<std::string> graphemes(std::string_view text);
// Lower-cased by the Unicode rules of the root locale.
std::string lower(std::string_view text);
// ASCII letters lower-cased, everything else as it is.
std::string asciiLower(std::string_view text);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string sanitized(std::string_view bytes);
// Whether the bytes are well-formed UTF-8. Inline, so the programs that need no more of
// this file (the front program) link no ICU library for it.
inline bool isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace Unicode
}  // namespace qg

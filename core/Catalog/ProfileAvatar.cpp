/*
 * Turns names and JSON numbers into the letters and colours of badges. The functions share only
 * constant tables and no changing state, so they can be called in any order. A letter comes from
 * ICU's segmentation of the name, a generated colour from a hash that picks a palette entry, and a
 * stored colour from a JSON number cut to 32 bits. Input without a colour gives nothing, which
 * leaves the fallback to the caller.
 */
#include "Catalog/ProfileAvatar.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <memory>

namespace qg::ProfileAvatars {

namespace {

// Position matters: stableColor picks by index, so reordering or resizing this table changes the
// colours that names already have.
constexpr std::array<std::uint32_t, 10> palette{0xFF1A73E8, 0xFF188038, 0xFFD93025, 0xFFE37400, 0xFF9334E6,
                                                0xFF007B83, 0xFFC5221F, 0xFF5F6368, 0xFFB80672, 0xFF3949AB};

struct NamedColor {
    std::string_view name;
    std::uint32_t argb;
};
constexpr std::array<NamedColor, 9> firefoxColors{{{"blue", 0xFF37ADFF},
                                                   {"turquoise", 0xFF00C79A},
                                                   {"green", 0xFF51CD00},
                                                   {"yellow", 0xFFFFCB00},
                                                   {"orange", 0xFFFF9F00},
                                                   {"red", 0xFFFF613D},
                                                   {"pink", 0xFFFF4BDA},
                                                   {"purple", 0xFFAF51F5},
                                                   {"toolbar", 0xFF7C7C7D}}};

// Testing the numeric type lets characters such as "½" count as well as the decimal digits.
bool isLetterOrNumber(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::string initial(std::string_view name) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return "?";
    characters->setText(text);
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        // Only the first code point of a character is tested, but the whole character, combining
        // marks included, is returned: "(work)" skips "(" and gives "W".
        if (!isLetterOrNumber(text.char32At(start))) continue;
        icu::UnicodeString character(text, start, end - start);
        // The root locale keeps the result independent of the user's language; the mapping can
        // lengthen the text, as "ß" becomes "SS".
        character.toUpper(icu::Locale::getRoot());
        std::string out;
        character.toUTF8String(out);
        return out;
    }
    return "?";
}

std::uint32_t stableColor(std::string_view name) {
    std::uint32_t hash = 0x811C9DC5u;
    // Bytes are read unsigned, since a sign-extended non-ASCII byte would alter the hash. An empty
    // name keeps the starting value 2166136261, whose remainder by 10 is 1, so it gets the second
    // colour.
    for (unsigned char byte : name) {
        hash ^= byte;
        hash *= 0x01000193u;
    }
    return palette[hash % palette.size()];
}

std::optional<std::uint32_t> firefoxColor(std::string_view name) {
    // Only A to Z are lowered, whatever the locale, so the names in the table must stay
    // lower-case.
    std::string lower(name);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& entry : firefoxColors)
        if (entry.name == lower) return entry.argb;
    return std::nullopt;
}

std::optional<std::uint32_t> argb(const nlohmann::json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        // Signed and unsigned alike keep their low 32 bits.
        auto bits = value->is_number_unsigned() ? value->get<std::uint64_t>()
                                                : static_cast<std::uint64_t>(value->get<std::int64_t>());
        return static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
    }
    if (value->is_number_float()) {
        // NaN would pass both range comparisons, hence the finite test. The lower bound, -2^63,
        // still fits a signed 64-bit integer, but 2^63 does not, and casting it would be
        // undefined.
        double number = std::trunc(value->get<double>());
        // Values outside the 64-bit range have no integer reading.
        if (!std::isfinite(number) || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
            return std::nullopt;
        // Going through the signed type lets negative numbers wrap: -1.5 is cut to -1 and gives
        // 0xFFFFFFFF.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(number)) & 0xFFFFFFFFu);
    }
    return std::nullopt;
}

}  // namespace qg::ProfileAvatars

#include "Support/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace qg::Unicode {

namespace {

// Calls `f(codePoint, start, end)` for every code point (byte offsets).
template <class F>
void eachCodePoint(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (!f(static_cast<char32_t>(c), static_cast<size_t>(start), static_cast<size_t>(i))) return;
    }
}

void appendUTF8(std::string& out, char32_t c) {
    char buf[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, static_cast<UChar32>(c), error);
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    eachCodePoint(text, [&](char32_t c, size_t, size_t) {
        out.push_back(c);
        return true;
    });
    return out;
}

bool isWhiteSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool isLetterOrMark(char32_t c) {
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

namespace {
template <class Trimmed>
std::string trimmed(std::string_view text, Trimmed trimmedChar) {
    size_t first = text.size(), last = 0;
    eachCodePoint(text, [&](char32_t c, size_t start, size_t end) {
        if (!trimmedChar(c)) {
            if (first == text.size()) first = start;
            last = end;
        }
        return true;
    });
    if (first >= last) return {};
    return std::string(text.substr(first, last - first));
}
}  // namespace

std::string trimWhiteSpace(std::string_view text) { return trimmed(text, isWhiteSpace); }

std::string trimBlanks(std::string_view text) {
    return trimmed(text,
                   [](char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; });
}

std::vector<std::string> splitOnWhiteSpace(std::string_view text) {
    std::vector<std::string> pieces;
    size_t pieceStart = 0;
    bool inPiece = false;
    eachCodePoint(text, [&](char32_t c, size_t start, size_t) {
        if (isWhiteSpace(c)) {
            if (inPiece) pieces.emplace_back(text.substr(pieceStart, start - pieceStart));
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            pieceStart = start;
        }
        return true;
    });
    if (inPiece) pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

bool containsWhiteSpace(std::string_view text) {
    bool found = false;
    eachCodePoint(text, [&](char32_t c, size_t, size_t) {
        found = isWhiteSpace(c);
        return !found;
    });
    return found;
}

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    // Plain ASCII without carriage returns: every byte is a character of its own.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; })) {
        for (char c : text) out.emplace_back(1, c);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        for (char32_t c : codePoints(text)) {
            std::string one;
            appendUTF8(one, c);
            out.push_back(std::move(one));
        }
        return out;
    }
    it->setText(ut, status);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    utext_close(ut);
    return out;
}

std::string lower(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string sanitized(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    eachCodePoint(bytes, [&](char32_t c, size_t, size_t) {
        appendUTF8(out, c);
        return true;
    });
    return out;
}

}  // namespace qg::Unicode

#include "Safety/LinkSafety.hpp"

#include "Safety/DomainSafety.hpp"
#include "Support/Regex.hpp"
#include "Support/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace qg::LinkSafety {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view lowerPrefix) {
    if (text.size() - at < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i)
        if (asciiLower(text[at + i]) != lowerPrefix[i]) return false;
    return true;
}

// Replaces every occurrence of a reference (matched without regard to ASCII case) in place.
void replaceIgnoringCase(std::string& text, std::string_view lowerFrom, std::string_view to) {
    size_t at = text.find('&');
    while (at != std::string::npos && !startsWithIgnoringCase(text, at, lowerFrom)) at = text.find('&', at + 1);
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    for (size_t i = at; i < text.size();) {
        if (text[i] == '&' && startsWithIgnoringCase(text, i, lowerFrom)) {
            out += to;
            i += lowerFrom.size();
        } else {
            out += text[i++];
        }
    }
    text = std::move(out);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Replaces numeric references "&#(x[0-9a-f]+|[0-9]+);?" (any case) by their character;
// one that is no Unicode scalar (beyond 32 bits, above U+10FFFF, a surrogate) is dropped.
std::string decodeNumericReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&' || i + 2 >= text.size() || text[i + 1] != '#') {
            out += text[i++];
            continue;
        }
        size_t p = i + 2;
        bool hex = asciiLower(text[p]) == 'x';
        if (hex) ++p;
        size_t digitsStart = p;
        uint64_t value = 0;
        bool fits = true;
        while (p < text.size() && (hex ? hexDigit(text[p]) >= 0 : (text[p] >= '0' && text[p] <= '9'))) {
            value = value * (hex ? 16 : 10) + uint64_t(hex ? hexDigit(text[p]) : text[p] - '0');
            if (value > 0xFFFFFFFFull) {
                fits = false;
                value = 0xFFFFFFFFull + 1;  // stays out of range, without overflowing
            }
            ++p;
        }
        if (p == digitsStart) {
            out += text[i++];
            continue;
        }
        if (p < text.size() && text[p] == ';') ++p;
        if (fits && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
            UnicodeText::appendUTF8(out, char32_t(value));
        i = p;
    }
    return out;
}

// Resolves every percent-escape, up to three times while that succeeds and changes
// something; an encoding that breaks leaves the text of the last good pass.
std::string percentDecoded(std::string text) {
    for (int pass = 0; pass < 3; ++pass) {
        auto decoded = Percent::decodeStrict(text);
        if (!decoded || *decoded == text) break;
        text = std::move(*decoded);
    }
    return text;
}

// The part of the link the patterns search: path, query and fragment, decoded.
std::string searchedText(const URL& url) {
    const auto& parts = url.parts();
    std::string text = parts.path;
    text += '?';
    text += parts.query.value_or("");
    text += '#';
    text += parts.fragment.value_or("");
    for (char& c : text)
        if (c == '+') c = ' ';
    text = decodeEntities(percentDecoded(std::move(text)));
    // Matching needs well-formed UTF-8 so that match offsets line up with the text.
    if (!UnicodeText::isValidUTF8(text)) text = UnicodeText::utf8(UnicodeText::scalars(text));
    return text;
}

bool isWhiteSpace(std::string_view text, size_t& at, bool backwards) {
    // Reads one scalar before (backwards) or at `at`; advances `at` past it when it is white space.
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = int32_t(at);
    UChar32 c;
    if (backwards) {
        U8_PREV(s, 0, i, c);
    } else {
        U8_NEXT(s, i, int32_t(text.size()), c);
    }
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
    at = size_t(i);
    return true;
}

// Whether the pattern's words rule a match out. Non-ASCII text is always searched:
// case-insensitive matching lets some non-ASCII letters (the long s, the Kelvin sign)
// stand for ASCII ones.
bool surelyWithoutMatch(const Pattern& pattern, std::string_view text, bool textIsASCII) {
    if (!textIsASCII || pattern.words.empty()) return false;
    for (auto word : pattern.words)
        for (size_t i = 0; i + word.size() <= text.size(); ++i)
            if (startsWithIgnoringCase(text, i, word)) return false;
    return true;
}

}  // namespace

std::string_view toString(Finding::Kind kind) { return kind == Finding::Kind::xss ? "xss" : "domain"; }

std::optional<Finding::Kind> kindFromString(std::string_view text) {
    if (text == "xss") return Finding::Kind::xss;
    if (text == "domain") return Finding::Kind::domain;
    return std::nullopt;
}

const std::unordered_set<std::string>& dangerousSchemes() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::unordered_set<std::string>& schemes =
        *new const std::unordered_set<std::string>{"javascript", "vbscript", "data"};
    return schemes;
}

const std::vector<Pattern>& patterns() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::vector<Pattern>& table = *new const std::vector<Pattern>{
        {"script-tag", "script tag", R"(<\s*/?\s*script\b)", {"script"}},
        {"event-handler",
         "HTML event handler",
         R"(\bon(error|load|mouseover|mouseenter|focus|blur|click|begin|toggle|animationstart|pageshow|input|change)\s*=)",
         {"onerror", "onload", "onmouseover", "onmouseenter", "onfocus", "onblur", "onclick", "onbegin", "ontoggle",
          "onanimationstart", "onpageshow", "oninput", "onchange"}},
        {"js-url", "javascript: URL", R"((java|vb)script\s*:)", {"script"}},
        {"html-data-url", "HTML data: URL", R"(data\s*:\s*text/html)", {"text/html"}},
        {"active-tag", "active HTML tag", R"(<\s*(iframe|svg|object|embed|math|base|meta|form)\b)", {"<"}},
        {"srcdoc", "iframe srcdoc", R"(\bsrcdoc\s*=)", {"srcdoc"}},
        {"cookie-access",
         "cookie or location access",
         R"(document\s*\.\s*(cookie|domain|write)|window\s*\.\s*location|\blocalstorage\b)",
         {"document", "window", "localstorage"}},
        {"js-call",
         "script function call",
         R"(\b(alert|prompt|confirm|eval|settimeout|fetch)\s*[(`]|string\s*\.\s*fromcharcode|\batob\s*\()",
         {"alert", "prompt", "confirm", "eval", "settimeout", "fetch", "string", "atob"}},
        {"tag-breakout", "attribute break-out", R"(["']\s*/?\s*>\s*<)", {">"}},
    };
    return table;
}

std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    // "&amp;" goes first, so a reference hidden behind an encoded ampersand is decoded too.
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"&amp;", "&"},  {"&lt;", "<"},    {"&gt;", ">"},   {"&quot;", "\""}, {"&apos;", "'"},
        {"&#x27;", "'"}, {"&colon;", ":"}, {"&lpar;", "("}, {"&rpar;", ")"},
    };
    std::string out(text);
    for (const auto& [from, to] : named) replaceIgnoringCase(out, from, to);
    return decodeNumericReferences(out);
}

std::string excerpt(std::string_view text, size_t begin, size_t end) {
    end = std::min(end, text.size());
    begin = std::min(begin, end);
    size_t from = begin, to = end;

    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (characters && U_SUCCESS(status)) {
        characters->setText(ut, status);
        if (U_SUCCESS(status)) {
            for (int n = 0; n < 12 && from > 0; ++n) {
                int32_t p = characters->preceding(int32_t(from));
                if (p == icu::BreakIterator::DONE) break;
                from = size_t(p);
            }
            for (int n = 0; n < 20 && to < text.size(); ++n) {
                int32_t p = characters->following(int32_t(to));
                if (p == icu::BreakIterator::DONE) break;
                to = size_t(p);
            }
        }
    }
    utext_close(ut);

    // Whole words: an edge inside one moves out to the word's end when it is near,
    // else in to the next edge between words (never into the match).
    auto wordAt = [&](size_t at, bool backwards) {
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        int32_t i = int32_t(at);
        UChar32 c;
        if (backwards) {
            if (i == 0) return false;
            U8_PREV(s, 0, i, c);
        } else {
            if (size_t(i) >= text.size()) return false;
            U8_NEXT(s, i, int32_t(text.size()), c);
        }
        return c >= 0 && u_isalnum(c);
    };
    auto step = [&](size_t at, bool backwards) {
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        int32_t i = int32_t(at);
        if (backwards)
            U8_BACK_1(s, 0, i);
        else
            U8_FWD_1(s, i, int32_t(text.size()));
        return size_t(i);
    };
    constexpr int reach = 16;
    if (wordAt(from, true) && wordAt(from, false)) {
        size_t out = from;
        for (int n = 0; n < reach && wordAt(out, true); ++n) out = step(out, true);
        if (!wordAt(out, true)) {
            from = out;
        } else {
            while (from < begin && wordAt(from, false)) from = step(from, false);
        }
    }
    if (wordAt(to, true) && wordAt(to, false)) {
        size_t out = to;
        for (int n = 0; n < reach && wordAt(out, false); ++n) out = step(out, false);
        if (!wordAt(out, false)) {
            to = out;
        } else {
            while (to > end && wordAt(to, true)) to = step(to, true);
        }
    }
    // The separators the searched text puts between path, query and fragment.
    while (to > end && (text[to - 1] == '?' || text[to - 1] == '#')) --to;

    while (from < to && isWhiteSpace(text.substr(0, to), from, false)) {}
    while (to > from) {
        size_t at = to;
        if (!isWhiteSpace(text.substr(0, to), at, true) || at < from) break;
        to = at;
    }
    return std::string(text.substr(from, to - from));
}

std::vector<Finding> inspect(const URL& url) {
    std::vector<Finding> findings;
    if (auto scheme = url.scheme()) {
        auto lower = UnicodeText::lowercased(*scheme);
        if (dangerousSchemes().contains(lower))
            findings.push_back({"scheme", "dangerous link type", lower + ":", Finding::Kind::xss});
    }
    std::string text = searchedText(url);
    const bool textIsASCII = UnicodeText::isASCII(text);
    for (const auto& pattern : patterns()) {
        if (surelyWithoutMatch(pattern, text, textIsASCII)) continue;
        auto span = Regex::firstMatchSpan(pattern.expression, text, {.caseInsensitive = true});
        if (!span) continue;
        findings.push_back({pattern.code, pattern.label, excerpt(text, span->begin, span->end), Finding::Kind::xss});
    }
    return findings;
}

std::vector<Finding> inspectAll(const URL& url) {
    auto findings = inspect(url);
    auto domain = DomainSafety::inspect(url);
    findings.insert(findings.end(), std::make_move_iterator(domain.begin()), std::make_move_iterator(domain.end()));
    return findings;
}

}  // namespace qg::LinkSafety

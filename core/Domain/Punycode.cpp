/*
 * Converts host labels between Unicode text and "xn--" ASCII text. encode and decode step through
 * the same state, with adapt and threshold shared between them, so a change to either helper
 * alters both directions at once. toASCII and toUnicode wrap them for one label, adding the
 * lowercasing and the prefix, and mapLabels runs such a conversion over the labels of a host. The
 * forms for comparing and showing hosts build on these and put a fallback where a conversion
 * yields nothing.
 */
#include "Domain/Punycode.hpp"

#include "Support/UnicodeText.hpp"

#include <algorithm>
#include <cstdint>

namespace qg::Punycode {

namespace {

constexpr uint64_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700, initialBias = 72, initialN = 128;
constexpr uint64_t maxInt = 2147483647;  // 2^31 - 1
constexpr std::string_view prefix = "xn--";

uint64_t adapt(uint64_t delta, uint64_t numPoints, bool firstTime) {
    delta = firstTime ? delta / damp : delta / 2;
    delta += delta / numPoints;
    uint64_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
}

// Clamped to 1 to 26, so base - t is at least 10 wherever it divides. With bias 72, k = 36 and 72
// give 1 and k = 108 gives 26. Testing k <= bias first keeps the unsigned subtraction from
// wrapping.
uint64_t threshold(uint64_t k, uint64_t bias) {
    if (k <= bias) return tmin;
    if (k >= bias + tmax) return tmax;
    return k - bias;
}

char digitChar(uint64_t d) { return d < 26 ? char('a' + d) : char('0' + (d - 26)); }

int digitValue(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0') + 26;
    if (c >= 'a' && c <= 'z') return int(c - 'a');
    if (c >= 'A' && c <= 'Z') return int(c - 'A');
    return -1;
}

// A host ending in a dot passes an empty last label to `convert`, which keeps the final dot. The
// first label that yields nothing ends the whole host.
template <class F>
std::optional<std::string> mapLabels(std::string_view host, F&& convert) {
    std::string out;
    out.reserve(host.size() + 8);
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        auto converted = convert(label);
        if (!converted) return std::nullopt;
        out += *converted;
        if (dot == std::string_view::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> encode(std::u32string_view input) {
    std::string out;
    for (char32_t c : input)
        if (c < 0x80) out += char(c);
    const uint64_t basicCount = out.size();
    if (basicCount > 0) out += '-';

    uint64_t n = initialN, delta = 0, bias = initialBias, handled = basicCount;
    while (handled < input.size()) {
        // Each code point below n is handled already, so while any remain this finds the smallest
        // one left.
        uint64_t m = UINT64_MAX;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        // Divides instead of multiplying, so the limit is tested before delta can pass it.
        if (m - n > (maxInt - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            // Each smaller code point is already in the decoder's text, so passing it moves the
            // insertion point by one.
            if (c < n) {
                if (++delta > maxInt) return std::nullopt;
            }
            if (c == n) {
                // Writes delta as variable-length digits, lowest first; a digit below its
                // threshold ends the number. For "bücher" delta is (252 - 128) * 6 + 1 = 745,
                // giving digits 10, 21, 0 and so "bcher-kva".
                uint64_t q = delta;
                for (uint64_t k = base;; k += base) {
                    uint64_t t = threshold(k, bias);
                    if (q < t) break;
                    out += digitChar(t + (q - t) % (base - t));
                    q = (q - t) / (base - t);
                }
                out += digitChar(q);
                // Must run before `handled` grows: the comparison is true only for the first
                // insertion, which is damped more strongly.
                bias = adapt(delta, handled + 1, handled == basicCount);
                delta = 0;
                ++handled;
            }
        }
        if (++delta > maxInt) return std::nullopt;
        ++n;
    }
    return out;
}

std::optional<std::string> encode(std::string_view utf8) { return encode(UnicodeText::scalars(utf8)); }

std::optional<std::string> decode(std::string_view text) {
    std::u32string input = UnicodeText::scalars(text);
    std::u32string out;
    size_t position = 0;
    // The last hyphen is the delimiter, as the literal part may hold hyphens itself. One at
    // position 0 is left in place and then refused as a digit.
    if (auto delimiter = input.rfind(U'-'); delimiter != std::u32string::npos && delimiter > 0) {
        for (size_t j = 0; j < delimiter; ++j) {
            if (input[j] >= 0x80) return std::nullopt;
            out += input[j];
        }
        position = delimiter + 1;
    }

    uint64_t n = initialN, i = 0, bias = initialBias;
    while (position < input.size()) {
        uint64_t oldI = i, w = 1;
        for (uint64_t k = base;; k += base) {
            if (position >= input.size()) return std::nullopt;
            int digit = digitValue(input[position++]);
            if (digit < 0) return std::nullopt;
            if (uint64_t(digit) > (maxInt - i) / w) return std::nullopt;
            i += uint64_t(digit) * w;
            uint64_t t = threshold(k, bias);
            if (uint64_t(digit) < t) break;
            if (w > maxInt / (base - t)) return std::nullopt;
            w *= base - t;
        }
        uint64_t length = out.size() + 1;
        // oldI is 0 only for the first insertion, since i is stepped past each inserted code
        // point.
        bias = adapt(i - oldI, length, oldI == 0);
        if (i / length > maxInt - n) return std::nullopt;
        // i counts positions across whole passes over the text: the quotient advances the code
        // point, the remainder is the place. For "bcher-kva", 745 / 6 adds 124 to 128, which is
        // "ü", at index 1.
        n += i / length;
        i %= length;
        // A basic code point may only appear literally, before the delimiter.
        if (n < 0x80 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return std::nullopt;
        out.insert(out.begin() + std::ptrdiff_t(i), char32_t(n));
        ++i;
    }
    return UnicodeText::utf8(out);
}

std::optional<std::string> toASCII(std::string_view label) {
    std::string lower = UnicodeText::lowercased(label);
    // An ASCII label, "xn--" ones included, returns here without being decoded or checked.
    if (UnicodeText::isASCII(lower)) return lower;
    auto encoded = encode(std::string_view(lower));
    if (!encoded) return std::nullopt;
    return std::string(prefix) + *encoded;
}

std::optional<std::string> toUnicode(std::string_view label) {
    std::string lower = UnicodeText::lowercased(label);
    if (!std::string_view(lower).starts_with(prefix)) return lower;
    return decode(std::string_view(lower).substr(prefix.size()));
}

std::optional<std::string> hostToASCII(std::string_view host) {
    return mapLabels(host, [](std::string_view label) { return toASCII(label); });
}

std::optional<std::string> hostToUnicode(std::string_view host) {
    return mapLabels(host, [](std::string_view label) { return toUnicode(label); });
}

std::string asciiForm(std::string_view host) {
    // The fallback gives every label a value, so mapLabels cannot come back empty and the
    // dereference holds.
    return *mapLabels(host, [](std::string_view label) {
        return std::optional(toASCII(label).value_or(UnicodeText::lowercased(label)));
    });
}

std::string unicodeForm(std::string_view host) {
    return *mapLabels(host, [](std::string_view label) {
        std::string lower = UnicodeText::lowercased(label);
        // Only a label that holds other letters once decoded has another form: "xn--c-"
        // decodes to the plain "c", which is another name.
        if (auto decoded = toUnicode(lower); decoded && !UnicodeText::isASCII(*decoded)) return std::optional(*decoded);
        return std::optional(lower);
    });
}

std::optional<std::string> otherForm(std::string_view host) {
    const std::string lower = UnicodeText::lowercased(host);
    // A host mixing Unicode and "xn--" labels is not ASCII, so its other form is the ASCII one.
    std::string other = UnicodeText::isASCII(lower) ? unicodeForm(lower) : asciiForm(lower);
    if (other == lower) return std::nullopt;
    return other;
}

std::string bothForms(std::string_view host, std::string_view rest) {
    const std::string ascii = asciiForm(host);
    // Derived from the ASCII form, so either spelling of a host gives the same text.
    const std::string unicode = unicodeForm(ascii);
    std::string out = ascii + std::string(rest);
    if (unicode != ascii) out += " (" + unicode + ")";
    return out;
}

std::string shownHost(std::string_view host) {
    const bool ascii =
        std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(host);
    // One label that fails leaves the whole host as written, unlike asciiForm, which falls back
    // label by label.
    return hostToASCII(host).value_or(std::string(host));
}

}  // namespace qg::Punycode

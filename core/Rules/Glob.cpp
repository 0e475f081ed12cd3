/*
 * Matches wildcard patterns against text and brings host patterns into ASCII form. Both matchers
 * run the same loop and differ only in the units they walk and in how two of them compare.
 * asciiHostPattern works label by label, since a label holding wildcards cannot be converted as a
 * whole.
 */
#include "Rules/Glob.hpp"

#include "Domain/Punycode.hpp"
#include "Support/UnicodeText.hpp"

namespace qg::Glob {

namespace {

// Greedy with one point of return: a "*" first takes nothing, and each later mismatch makes the
// latest "*" take one more unit. For "a*bc" on "abbc", "c" fails on the second "b", so p returns
// to 2, t becomes 2, and the rest matches.
template <class Text, class Equal>
bool match(const Text& pattern, const Text& text, Equal equal) {
    const size_t pn = pattern.size(), tn = text.size();
    size_t p = 0, t = 0, m = 0;
    size_t star = size_t(-1);
    while (t < tn) {
        if (p < pn && (pattern[p] == '?' || equal(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (p < pn && pattern[p] == '*') {
            star = p;
            m = t;
            ++p;
        } else if (star != size_t(-1)) {
            p = star + 1;
            t = ++m;
        } else {
            return false;
        }
    }
    while (p < pn && pattern[p] == '*') ++p;
    return p == pn;
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool wildcard(std::string_view pattern, std::string_view text) {
    // Bytes equal characters only in ASCII; elsewhere "?" has to consume a whole scalar.
    if (UnicodeText::isASCII(pattern) && UnicodeText::isASCII(text))
        return match(pattern, text, [](char a, char b) { return a == b; });
    return match(UnicodeText::scalars(pattern), UnicodeText::scalars(text),
                 [](char32_t a, char32_t b) { return a == b; });
}

bool wildcardASCIIIgnoringCase(std::string_view pattern, std::string_view text) {
    return match(pattern, text, [](char a, char b) { return lowerASCII(a) == lowerASCII(b); });
}

std::optional<std::string> asciiHostPattern(std::string_view pattern) {
    std::string out;
    for (size_t start = 0;;) {
        const size_t dot = pattern.find('.', start);
        const std::string_view label = pattern.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.find_first_of("*?") == std::string_view::npos)
            out += Punycode::asciiForm(label);
        else if (UnicodeText::isASCII(label))
            out += UnicodeText::lowercased(label);
        else
            return std::nullopt;
        if (dot == std::string_view::npos) return out;
        out += '.';
        start = dot + 1;
    }
}

}  // namespace qg::Glob

#pragma once

#include "Model/URL.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qg {

// Signs that a link is built to attack: a scheme that runs script, or markup and
// script in its path, query or fragment (cross-site scripting). Pure functions over
// fixed tables; never fails.
namespace LinkSafety {

struct Finding {
    enum class Kind { xss, domain };

    std::string code;     // stable identifier, compared by callers ("script-tag", "idn", ...)
    std::string label;    // short English description, the key of its translation
    std::string excerpt;  // the part of the link that shows the problem, shown verbatim
    Kind kind = Kind::xss;

    bool operator==(const Finding&) const = default;
};

std::string_view toString(Finding::Kind kind);  // "xss", "domain"
std::optional<Finding::Kind> kindFromString(std::string_view text);

struct Pattern {
    std::string code;
    std::string label;
    std::string expression;  // ICU syntax, matched case-insensitively
    // Words one of which every match holds (ASCII, any case): an ASCII text without any of
    // them is not searched, so a plain link compiles no pattern.
    std::vector<std::string_view> words;
};

// "javascript", "vbscript", "data".
const std::unordered_set<std::string>& dangerousSchemes();
// The nine content patterns, in the order their findings are reported.
const std::vector<Pattern>& patterns();

// At most one "scheme" finding, then at most one finding per pattern, all of kind xss.
std::vector<Finding> inspect(const URL& url);
// inspect(url) followed by the host's findings (DomainSafety).
std::vector<Finding> inspectAll(const URL& url);

// Resolves the named references &lt; &gt; &quot; &apos; &#x27; &amp; &colon; &lpar; &rpar;
// (any letter case) and numeric references (&#65; &#x41;, the ";" optional); a numeric
// reference that is no Unicode scalar is dropped.
std::string decodeEntities(std::string_view text);
// The text around the byte range [begin, end): 12 characters (grapheme clusters) before
// it to 20 after it, clamped to the text, trimmed of white space.
std::string excerpt(std::string_view text, size_t begin, size_t end);

}  // namespace LinkSafety
}  // namespace qg

template <>
struct std::hash<qg::LinkSafety::Finding> {
    size_t operator()(const qg::LinkSafety::Finding& f) const noexcept {
        size_t h = std::hash<std::string>{}(f.code);
        for (const auto* s : {&f.label, &f.excerpt}) h = h * 31 + std::hash<std::string>{}(*s);
        return h * 31 + size_t(f.kind);
    }
};

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Regular expressions in ICU syntax (the syntax users write in rules). Patterns are
// compiled once and cached; every match runs under a time limit, so no pattern can
// hang routing. A pattern that does not compile, or a match that runs out of time,
// simply does not match.
namespace Regex {

// Match-engine steps before a match gives up; ICU's steps are of the order of a millisecond.
inline constexpr int timeLimitSteps = 50;

struct Options {
    bool caseInsensitive = false;
    bool operator==(const Options&) const = default;
};

// True when the pattern compiles (with the given options).
bool isValid(std::string_view pattern, Options options = {});
// Whether the pattern matches anywhere in the text.
bool search(std::string_view pattern, std::string_view text, Options options = {});
// The first match: the whole match followed by every capture group (an empty text
// for a group that took no part). Nothing when there is no match.
std::optional<std::vector<std::string>> firstMatch(std::string_view pattern, std::string_view text,
                                                   Options options = {});
// Where the first match lies: byte offsets into the UTF-8 text, end exclusive.
struct Span {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const Span&) const = default;
};
std::optional<Span> firstMatchSpan(std::string_view pattern, std::string_view text, Options options = {});
// Replaces every match with the template ("$1" names a group). Nothing when the
// pattern does not compile or the match ran out of time.
std::optional<std::string> replaceAll(std::string_view pattern, std::string_view text, std::string_view replacement,
                                      Options options = {});
// The pattern quoted so it matches the text literally: a backslash before each of
// \ ^ $ . | ? * + ( ) [ ] { }.
std::string escape(std::string_view text);

}  // namespace Regex
}  // namespace qg

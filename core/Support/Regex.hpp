#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Regular expressions in ICU syntax (the syntax users write in rules). The functions
// below take pattern text and keep the compiled patterns in a bounded cache; a holder
// of many patterns (a rule set) compiles its own `Pattern`s once. Every match runs
// under a time limit, so no pattern can hang routing. A pattern that does not compile,
// or a match that runs out of time, simply does not match.
namespace Regex {

// Match-engine steps before a match gives up; ICU's steps are of the order of a millisecond.
inline constexpr int timeLimitSteps = 50;

struct Options {
    bool caseInsensitive = false;
    bool operator==(const Options&) const = default;
};

// A text that many patterns are searched in: what searches need from it (whether it
// is ASCII, its lower-case and UTF-16 forms) is worked out once, on first use. Refers
// to the characters it is made from, which must outlive it; one Text belongs to one thread.
class Text {
  public:
    explicit Text(std::string_view utf8);
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text();
    std::string_view utf8() const { return utf8_; }

  private:
    friend class Pattern;
    struct Forms;
    bool isASCII() const;
    // ASCII letters lower-cased (only asked for ASCII text).
    std::string_view lowerASCII() const;
    Forms& forms() const;

    std::string_view utf8_;
    mutable std::unique_ptr<Forms> forms_;
};

// One compiled pattern with what is known of it beforehand: the text every match
// contains, and for a pattern anchored at the start how much of a text a match can
// reach, so a long text is searched only that far. Safe to share between threads.
class Pattern {
  public:
    // Nothing when the pattern does not compile.
    static std::shared_ptr<const Pattern> compile(std::string_view pattern, Options options = {});
    // The same through the process-wide cache.
    static std::shared_ptr<const Pattern> cached(std::string_view pattern, Options options = {});
    ~Pattern();

    // Whether the pattern matches anywhere in the text.
    bool search(const Text& text) const;
    bool search(std::string_view text) const;
    // Every match replaced with the template ("$1" names a group); nothing when the
    // match ran out of time.
    std::optional<std::string> replaceAll(std::string_view text, std::string_view replacement) const;

    // The compiled form (its type is known to the implementation only).
    struct Compiled;
    const Compiled& compiled() const { return *compiled_; }

  private:
    explicit Pattern(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled_;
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

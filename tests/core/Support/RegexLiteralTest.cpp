/*
 * Checks what is worked out from a pattern to spare the ICU match engine: a text each match must
 * hold, the most an anchored match can span, and the fixed start of such a match. Tables pin the
 * value derived for each pattern. The search tests run patterns against texts, with and without
 * case, through both Regex::search and plainSearch, which calls ICU directly and serves as the
 * reference. A short cut that turned away a real match would show as a difference between the two.
 */
#include "Support/Regex.hpp"
#include "Support/RegexLiteral.hpp"

#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <memory>
#include <optional>

using namespace qg;

namespace {

// The match engine alone, without any short cut.
bool plainSearch(const std::string& pattern, const std::string& text, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    // A pattern that does not compile counts as no match, so malformed patterns can stand in the
    // tables too.
    if (U_FAILURE(status)) return false;
    auto input = icu::UnicodeString::fromUTF8(text);
    // The matcher refers to the pattern and the input without copying them, so both are named
    // variables declared before it and outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    return matcher->find(status) && U_SUCCESS(status);
}

}  // namespace

TEST(RegexLiteral, RequiredText) {
    struct Case {
        const char* pattern;
        const char* literal;
    };
    // The literal is the longest run of plain characters that each match must hold, the earlier
    // one on a tie: "ab+cd" gives "ab", not "cd". An optional character ends a run and is left out
    // of it, so "abc?d" gives "ab", while one repeated with "+" is kept and then ends it. In
    // "xab*cdefg" the runs are "xa" and "cdefg", and the longer wins.
    for (const auto& c : {
             Case{"example", "example"},
             Case{"^(www\\.)?shop\\.(com|net)$", "shop."},
             Case{"https://[^/]+/tickets/1(/|$)", "/tickets/1"},
             Case{"abc?d", "ab"},
             Case{"ab+cd", "ab"},  // "abbcd" holds neither "abcd" nor "bcd" next to the first b
             Case{"xab*cdefg", "cdefg"},
             Case{"a{2}bc", "bc"},
             Case{"a.b\\.cd", "b.cd"},
             Case{"\\d+-order-\\w", "-order-"},
             Case{"[a-z]+\\]x[[:alpha:]]yy", "]x"},
             Case{"(?:go|golang)\\.dev", ".dev"},
             Case{"a|bcd", ""},  // alternation at the top: nothing is certain
             Case{"(?i)abc", ""},
             Case{"(?x) a b c", ""},
             Case{"\\x41BC", ""},
             Case{"\\QA.B\\E", ""},
             Case{"\\u0041xyz", ""},
             Case{"école", ""},  // only plain ASCII runs are taken
             Case{"ab*?cd+?ef{1,2}+g", "cd"},
             Case{"(unclosed", ""},
             Case{"[]a]bc", ""},
             Case{"a#b c", "a#b c"},
         }) {
        SCOPED_TRACE(c.pattern);
        // An empty literal means that nothing is certain, which leaves the decision to the engine.
        EXPECT_EQ(Regex::requiredLiteral(c.pattern), c.literal);
    }
    EXPECT_TRUE(Regex::containsIgnoringASCIICase("https://Example.COM/x", "example.com"));
    EXPECT_FALSE(Regex::containsIgnoringASCIICase("exampl", "example"));
}

// The short cut may only ever turn away texts that the match engine would turn away too.
TEST(RegexLiteral, SearchAgreesWithTheMatchEngine) {
    const std::string patterns[] = {
        "example\\.com",
        "^https://[^/]+/a(/|$)",
        "shop\\d+\\.(com|net)$",
        "ab+c",
        "AB?C",
        "a{2}b",
        "x*yz",
        "(?:ab|cd)ef",
        "^$",
        "[^a-z]q",
        "tickets/[0-9]+",
        "\\bword\\b",
        "a.c",
        "foo(bar)?baz",
        "k",
        "ss",
        "st",
        "\\/path\\/",
        "a\\+b",
        "Ä",
    };
    // Some texts match without case though they share no ASCII letter with the pattern: the Kelvin
    // sign U+212A folds to "k", "ß" to "ss" and the ligature U+FB06 to "st". A check for the
    // literal that knows ASCII case alone would wrongly turn these away.
    const std::string texts[] = {
        "https://www.example.com/a/b?q=1",
        "https://shop12.net",
        "abbbc",
        "ABC",
        "ac",
        "aab",
        "xxyz",
        "cdef",
        "",
        "1q",
        "tickets/9",
        "a word here",
        "abc",
        "foobaz",
        "\u212A",
        "stra\u00DFe",
        "\uFB06",
        "/path/",
        "a+b",
        "ä",
        "KELVIN",
    };
    for (const auto& pattern : patterns)
        for (const auto& text : texts)
            for (bool caseInsensitive : {false, true}) {
                SCOPED_TRACE(pattern + " in " + text + (caseInsensitive ? " (no case)" : ""));
                EXPECT_EQ(Regex::search(pattern, text, {.caseInsensitive = caseInsensitive}),
                          plainSearch(pattern, text, caseInsensitive));
            }
}

TEST(RegexLiteral, AnchoredMatchBound) {
    struct Case {
        const char* pattern;
        // Full case folding can turn one character into as many as three code points, which the
        // factor of three leaves room for. No value means that the match has no known limit.
        std::optional<size_t> bound;  // code points, three per character
    };
    // The longest alternative and the highest repeat count are added up, and anchors and
    // boundaries take no room. "^a(bc|d)?e{2,4}$" is 1 + 2 + 4 = 7 characters, so 21 code points.
    // "\R" counts as two because it can take "\r\n", which makes "^a\R" 3 characters and 9 code
    // points.
    for (const auto& c : {
             Case{"^https://r1\\.example/", 3 * 19},
             Case{"\\Aab", 6},
             Case{"^a(bc|d)?e{2,4}$", 3 * 7},
             Case{"^(?:x|yy)(?<n>[a-z]\\d)\\b", 3 * 4},
             Case{"^\\x{41}\\u0042\\p{L}\\N{LATIN SMALL LETTER A}é", 3 * 5},
             Case{"^a\\R", 3 * 3},
             Case{"ab", std::nullopt},    // not anchored
             Case{"^a|b", std::nullopt},  // "b" may match anywhere
             Case{"^a+", std::nullopt},   // unbounded repeats
             Case{"^a{2,}", std::nullopt},
             Case{"^(a)\\1", std::nullopt},     // back reference
             Case{"^a(?=b.*)", std::nullopt},   // look-around
             Case{"^(?i)a", std::nullopt},      // inline flags
             Case{"^\\Qa.b\\E", std::nullopt},  // quoting
             Case{"^\\X", std::nullopt},        // a grapheme spans several code points
             Case{"^(a", std::nullopt},
         }) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Regex::anchoredMatchBound(c.pattern), c.bound);
    }
}

// An anchored pattern reads only the start of a long text, and answers as if it read it all.
TEST(RegexLiteral, AnchoredSearchOfLongTextsAgreesWithTheMatchEngine) {
    // Several of these patterns end in an assertion that depends on what follows the match. "$"
    // and "\Z" also hold before a last line break, so they accept "/\n" at the end of the text but
    // must refuse it when the long tail follows. Reading only the start must not make its cut look
    // like the end of the text.
    const std::string patterns[] = {
        "^https://h\\.example/$",
        "^https://h\\.example/\\b",
        "^https://h\\.example/\\B",
        "^https://h\\.example/\\Z",
        "^https://h\\.example/a{2,3}",
        "^https://h\\.example/stra\u00DFe",
        "^https://h\\.example/(x|\\w{2})\\z",
    };
    const std::string tail(200000, 'a');
    const std::string texts[] = {
        "https://h.example/",
        "https://h.example/\n",
        "https://h.example/\r\n",
        "https://h.example/" + tail,
        "https://h.example/\n" + tail,
        "https://h.example/aa!" + tail,
        "https://h.example/STRASSE" + tail,
        "https://h.example/strasse",
        "https://h.example/\u00E9" + tail,
        "https://other.example/" + tail,
    };
    for (const auto& pattern : patterns)
        for (const auto& text : texts)
            for (bool caseInsensitive : {false, true}) {
                SCOPED_TRACE(pattern + " in " + text.substr(0, 40) + (caseInsensitive ? " (no case)" : ""));
                // One reference answer is held against three routes: the direct search, a compiled
                // pattern on a fresh Text, and the same Text searched again.
                const bool expected = plainSearch(pattern, text, caseInsensitive);
                EXPECT_EQ(Regex::search(pattern, text, {.caseInsensitive = caseInsensitive}), expected);
                auto compiled = Regex::Pattern::compile(pattern, {.caseInsensitive = caseInsensitive});
                ASSERT_TRUE(compiled);
                Regex::Text shared(text);
                EXPECT_EQ(compiled->search(shared), expected);
                EXPECT_EQ(compiled->search(shared), expected);  // the text's forms, once worked out, are reused
            }
}

// The fixed start of an anchored pattern, and that every match the engine finds in an
// ASCII text begins with it (without case).
TEST(RegexLiteral, AnchoredLiteralPrefix) {
    struct Case {
        const char* pattern;
        const char* prefix;
    };
    // The prefix is in lower case and stops before the first item that is not one certain
    // character: "^https?://" gives "http", since the "s" may be absent. Some constructs empty it
    // even when they come after plain characters: a group opened with "(?", quoting with "\Q", an
    // alternation at the top, or a malformed pattern such as "^ab[".
    const Case cases[] = {
        {"^https://R1\\.Example/", "https://r1.example/"},
        {"\\Aab\\-c", "ab-c"},
        {"^https?://a\\.example", "http"},
        {"^ab*c", "a"},
        {"^ab+c", "ab"},  // at least one "b", then maybe more
        {"^ab{0}c", "a"},
        {"^a.c", "a"},
        {"^ab[c]d", "ab"},
        {"^(?:ab)c", ""},
        {"^ab\\dc", "ab"},
        {"^ab\\x41", "ab"},
        {"^ab$", "ab"},
        {"^a#b c", "a#b c"},
        {"^abc|xyz", ""},  // "xyz" anywhere
        {"^ab(c|d)", "ab"},
        {"^ab[|]", "ab"},
        {"^ab\\|c", "ab|c"},
        {"^(?i)ab", ""},
        {"^ab(?x) c", ""},
        {"^ab(?-i)c", ""},
        {"^ab\\Q|\\E", ""},
        {"^ab(?<n>c)", ""},
        {"^ab)", ""},
        {"^ab(", ""},
        {"^ab[", ""},
        {"^ab\\", ""},
        {"^écrit", ""},
        {"^abé", "ab"},
        {"ab", ""},
        {"a^b", ""},
        {"", ""},
    };
    // These stay within ASCII because the prefix promises nothing beyond it: without case, the
    // long s U+017F matches "s", yet a text holding it would not begin with the ASCII prefix.
    const std::string texts[] = {
        "https://r1.example/x",
        "HTTPS://R1.EXAMPLE/",
        "ab-c",
        "http://a.example",
        "https://a.example",
        "ac",
        "abbc",
        "abc",
        "a#b c",
        "ab|c",
        "ab",
        "ab1c",
        "abA",
        "xyz",
        "zzxyz",
        "abd",
        "ABD",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::string prefix = Regex::anchoredLiteralPrefix(c.pattern);
        EXPECT_EQ(prefix, c.prefix);
        // Rows with an empty prefix pass here whatever the text, so the comparison with the table
        // above is what tests them.
        for (const auto& text : texts)
            for (bool caseInsensitive : {false, true})
                if (plainSearch(c.pattern, text, caseInsensitive)) {
                    // Only A to Z are lowered, to compare with the lower-case prefix: "ABD"
                    // matches "^ab(c|d)" without case and becomes "abd", which starts with "ab".
                    std::string lower = text;
                    for (char& ch : lower)
                        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
                    EXPECT_TRUE(lower.starts_with(prefix)) << text;
                }
    }
}

#include "Support/Regex.hpp"
#include "Support/RegexLiteral.hpp"

#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <memory>

using namespace qg;

namespace {

// The match engine alone, without any short cut.
bool plainSearch(const std::string& pattern, const std::string& text, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status)) return false;
    auto input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    return matcher->find(status) && U_SUCCESS(status);
}

}  // namespace

TEST(RegexLiteral, RequiredText) {
    struct Case {
        const char* pattern;
        const char* literal;
    };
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

/*
 * Checks the search for script injection in links, from the decoding of the text to the findings
 * shown to the user. A link's scheme is judged first, then the part after the host is decoded
 * repeatedly and matched against a table of patterns, and each hit is cut out with some context
 * around it. The last test joins these findings with those on the host. Expected lists are
 * compared in order, so moving an entry in the pattern table shows up as a failure.
 */
#include "Safety/LinkSafety.hpp"

#include "support/Printers.hpp"

#include <gtest/gtest.h>

using namespace qg;
using LinkSafety::Finding;

namespace {
using Codes = std::vector<std::string>;
Codes codes(const std::vector<Finding>& findings) {
    Codes out;
    for (const auto& f : findings) out.push_back(f.code);
    return out;
}
// Uses EXPECT because ASSERT needs a function returning void. A link that does not parse is
// reported by name and gives an empty list, so nothing is read from a missing URL.
Codes codesOf(const char* link) {
    auto url = URL::parse(link);
    EXPECT_TRUE(url) << link;
    return url ? codes(LinkSafety::inspect(*url)) : Codes{};
}
}  // namespace

TEST(LinkSafety, DangerousSchemes) {
    auto findings = LinkSafety::inspect(*URL::parse("JavaScript:alert(document.domain)"));
    // The scheme's own finding precedes the pattern hits. "document.domain" counts as cookie
    // access and "alert(" as a call, and the text after the scheme is searched although this link
    // has no host.
    ASSERT_EQ(codes(findings), (Codes{"scheme", "cookie-access", "js-call"}));
    EXPECT_EQ(findings[0], (Finding{"scheme", "dangerous link type", "javascript:", Finding::Kind::xss}));
    EXPECT_EQ(findings[2].excerpt, "alert(document.domain)");
    EXPECT_EQ(codesOf("vbscript:msgbox"), Codes{"scheme"});
    EXPECT_EQ(codesOf("data:text/plain,hi"), Codes{"scheme"});
    // The word "data" in a path is not a link type.
    EXPECT_EQ(codesOf("https://example.com/data"), Codes{});
}

// Each pattern on a text of its own, written the way attacks are sent.
TEST(LinkSafety, ContentPatterns) {
    struct Case {
        const char* link;
        Codes expected;
    };
    // Decoding runs in rounds: "%253C" becomes "%3C" and then "<". In the row with "100%25" the
    // first round leaves a bare "%" at the end, so the second is refused and "%3Cscript" stays
    // encoded and unmatched. Entities take rounds as well, "&amp;lt;" giving "&lt;" and then "<".
    const Case cases[] = {
        {"https://example.com/search?q=%3Cscript%3Ealert(1)%3C/script%3E", {"script-tag", "js-call"}},
        {"https://example.com/search?q=%253Cscript%253E", {"script-tag"}},  // encoded twice
        {"https://example.com/search?q=%253Cscript%253E&p=100%25", {}},     // a stray "%" stops decoding
        {"https://example.com/?q=&LT;sCrIpT&gt;", {"script-tag"}},          // named references, any case
        {"https://example.com/?q=&#60;script", {"script-tag"}},             // decimal reference
        {"https://example.com/?q=&#x3c;script", {"script-tag"}},            // hex reference without ";"
        {"https://example.com/?q=&amp;lt;script", {"script-tag"}},          // an encoded ampersand
        {"https://example.com/?q=x&#x110000;%3Cscript", {"script-tag"}},    // out of range: dropped
        {"https://example.com/img?x=%22%20onerror%3Dfoo", {"event-handler"}},
        {"https://example.com/img?x=onerror+=+foo", {"event-handler"}},  // "+" is a blank
        {"https://example.com/r?to=java%09script:x", {}},                // only white space between words
        {"https://example.com/r?to=JAVASCRIPT%20:x", {"js-url"}},
        {"https://example.com/r?to=data:text/html;base64,AAAA", {"html-data-url"}},
        {"https://example.com/p#%3Csvg/x", {"active-tag"}},
        {"https://example.com/p?a=%3Ciframe%20srcdoc%3Dx", {"active-tag", "srcdoc"}},
        {"https://example.com/p?a=window.location", {"cookie-access"}},
        {"https://example.com/p?a=localStorage", {"cookie-access"}},
        {"https://example.com/p?a=String.fromCharCode", {"js-call"}},
        {"https://example.com/p?a=eval%60x%60", {"js-call"}},
        {"https://example.com/p?a=%C5%BFtring.fromCharCode", {"js-call"}},  // long s matches "s" in any case
        {"https://example.com/p?a=WINDOW%20.%20Location", {"cookie-access"}},
        {"https://example.com/p?a=ONMOUSEOVER%3D1", {"event-handler"}},
        {"https://example.com/p?a=%C5%BFrcdoc%3D", {"srcdoc"}},  // the long s again, under another pattern
        {"https://example.com/p?a=%22%3E%3Cb", {"tag-breakout"}},
        {"https://example.com/p?a=x'/><b", {"tag-breakout"}},
        {"https://script.example.com/alert", {}},  // the host is never searched
        {"https://example.com/evaluate(x)", {}},   // word boundary
    };
    // Compares whole lists, so a row also fails when a pattern it does not name starts to match.
    for (const auto& c : cases) EXPECT_EQ(codesOf(c.link), c.expected) << c.link;
}

TEST(LinkSafety, OneFindingPerPatternInTableOrder) {
    // The text holds two script tags and two calls, yet each pattern reports once. The breakout
    // characters come first in the text but last in the result, since order follows the table and
    // not the position.
    auto findings = LinkSafety::inspect(
        *URL::parse("https://example.com/a?x=%22%3E%3Cscript%3Ealert(1)%3C/script%3E%3Cscript%3Eprompt(2)"));
    EXPECT_EQ(codes(findings), (Codes{"script-tag", "js-call", "tag-breakout"}));
    EXPECT_EQ(findings[0].excerpt, "/a?x=\"><script>alert(1)</script><script");
}

TEST(LinkSafety, DecodeEntities) {
    EXPECT_EQ(LinkSafety::decodeEntities("no references"), "no references");
    // Names match in any letter case, and numeric references accept a capital X.
    EXPECT_EQ(LinkSafety::decodeEntities("&QUOT;&apos;&#X27;&colon;&LPar;&rpar;&amp;"), "\"'':()&");
    // The semicolon is optional and leading zeros are allowed: 65 is A, hexadecimal 42 is B and
    // 0067 is C.
    EXPECT_EQ(LinkSafety::decodeEntities("&#65&#x42;&#0067;"), "ABC");
    // A surrogate, a value past the last code point and a number with far too many digits are
    // removed whole. The text on both sides closes up.
    EXPECT_EQ(LinkSafety::decodeEntities("a&#xD800;b&#x110000;c&#99999999999;d"), "abcd");
    // Without a digit there is no reference, so the characters stay as they were written.
    EXPECT_EQ(LinkSafety::decodeEntities("&#x;&#;&#xg"), "&#x;&#;&#xg");
    EXPECT_EQ(LinkSafety::decodeEntities("&#x1F600;"), "\U0001F600");
}

TEST(LinkSafety, Excerpts) {
    std::string text = "0123456789abcdefMATCHuvwxyz";
    // A word the context would cut is taken whole when it ends near, else left out.
    EXPECT_EQ(LinkSafety::excerpt(text, 16, 21), "0123456789abcdefMATCHuvwxyz");
    // The arguments are byte offsets, the end being one past the match. The word of forty letters
    // starts too far back to be taken whole, so the excerpt begins at the slash after it.
    EXPECT_EQ(LinkSafety::excerpt("a/" + std::string(40, 'w') + "/MATCH/end", 43, 48), "/MATCH/end");
    // Twelve characters are kept on each side, "to/a/page?q=" before and "&other=value" after,
    // which leaves out the final "#".
    EXPECT_EQ(LinkSafety::excerpt("path/to/a/page?q=MATCH&other=value#", 17, 22), "to/a/page?q=MATCH&other=value");
    EXPECT_EQ(LinkSafety::excerpt("MATCH and more", 0, 5), "MATCH and more");
    // Blanks and line breaks at both ends are trimmed after the cut.
    EXPECT_EQ(LinkSafety::excerpt("  \n MATCH \n ", 4, 9), "MATCH");
    // Characters are user-perceived: a flag (two scalars) and "e" with a combining accent count once each.
    std::string wide = "\U0001F1E9\U0001F1EAe\u0301xxxxxxxxxxM";
    // The flag, the accented "e" and ten "x" make exactly twelve characters before the match, so
    // all of them are kept.
    EXPECT_EQ(LinkSafety::excerpt(wide, wide.size() - 1, wide.size()), wide);
    std::string longer = "z" + wide;
    // The added "z" is the thirteenth character back and falls outside the context.
    EXPECT_EQ(LinkSafety::excerpt(longer, longer.size() - 1, longer.size()), wide);
}

TEST(LinkSafety, InspectAllAddsTheHostsFindings) {
    EXPECT_TRUE(LinkSafety::inspectAll(*URL::parse("https://www.example.com/a?utm_source=x")).empty());
    EXPECT_TRUE(LinkSafety::inspectAll(*URL::parse("http://192.168.1.1/")).empty());
    // "%D0%B0" is the UTF-8 encoding of Cyrillic "а", so the host reads "paypal.com" with one
    // foreign letter. Content findings come before those on the host.
    auto findings = LinkSafety::inspectAll(*URL::parse("https://p%D0%B0ypal.com/login?next=%3Cscript%3E"));
    EXPECT_EQ(codes(findings), (Codes{"script-tag", "idn", "mixed-script", "lookalike"}));
    EXPECT_EQ(findings[0].kind, Finding::Kind::xss);
    EXPECT_EQ(findings[1].kind, Finding::Kind::domain);
    EXPECT_EQ(LinkSafety::toString(findings[1].kind), "domain");
    EXPECT_EQ(LinkSafety::kindFromString("xss"), Finding::Kind::xss);
}

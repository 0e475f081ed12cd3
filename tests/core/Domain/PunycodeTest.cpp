/*
 * Checks the conversion between Unicode text and its Punycode form at three levels: bare bodies
 * through encode and decode, single labels with the "xn--" prefix, and whole hosts split at their
 * dots. The strict conversions give std::nullopt on bad input, while the form helpers used for a
 * host keep a label that does not convert. Published samples come from a fixture file; the other
 * cases are written out here.
 */
#include "Domain/Punycode.hpp"

#include "Support/UnicodeText.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qg;

namespace {
std::string lower(std::string s) {
    // Changes ASCII letters only, byte by byte, so the bytes of a multi-byte UTF-8 character pass
    // through untouched.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
}  // namespace

// The published sample strings: encoding matches without regard to case (our digits
// are lowercase, basic code points keep their case); decoding gives the code points.
TEST(Punycode, PublishedSamples) {
    std::ifstream in(QG_FIXTURES "/Domain/rfc3492_samples.txt");
    ASSERT_TRUE(in) << "fixture missing";
    int samples = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, points, encoded;
        std::getline(fields, name, '\t');
        std::getline(fields, points, '\t');
        // The last field runs to the end of the line, so it is read without a tab as delimiter.
        std::getline(fields, encoded);
        std::u32string scalars;
        std::istringstream hex(points);
        // Code points are bare hexadecimal numbers separated by blanks; a "U+" prefix would make
        // std::stoul throw.
        for (std::string h; hex >> h;) scalars += char32_t(std::stoul(h, nullptr, 16));

        auto result = Punycode::encode(scalars);
        ASSERT_TRUE(result) << name;
        EXPECT_EQ(lower(*result), lower(encoded)) << name;
        // Decoding gets the sample in its own case, since the basic code points must come back
        // with their case kept.
        EXPECT_EQ(Punycode::decode(encoded), UnicodeText::utf8(scalars)) << name;
        ++samples;
    }
    // The exact count fails the test if the fixture is cut short, where the loop alone would pass
    // with fewer samples.
    EXPECT_EQ(samples, 19);
}

TEST(Punycode, Labels) {
    EXPECT_EQ(Punycode::toASCII("ExAmple"), "example");
    EXPECT_EQ(Punycode::toASCII("XN--Bcher-KVA"), "xn--bcher-kva");  // ASCII, only lowercased
    EXPECT_EQ(Punycode::toASCII("Bücher"), "xn--bcher-kva");
    EXPECT_EQ(Punycode::toASCII("МОСКВА"), "xn--80adxhks");
    // The delta is (0xFC - 0x80) * 1 = 124, written as the digits 19, 3, 0: "tda". With "a" in
    // front there are two places to insert, and one is passed: 124 * 2 + 1 = 249, or "eha".
    EXPECT_EQ(Punycode::encode("ü"), "tda");     // no basic code points: no delimiter
    EXPECT_EQ(Punycode::encode("aü"), "a-eha");  // basic part first, then one "-"

    EXPECT_EQ(Punycode::toUnicode("XN--BCHER-KVA"), "bücher");  // prefix test ignores case
    EXPECT_EQ(Punycode::toUnicode("plain"), "plain");
    EXPECT_EQ(Punycode::toUnicode("xn--"), "");
    EXPECT_EQ(Punycode::toUnicode("xn--abc-"), "abc");
    EXPECT_EQ(Punycode::decode(""), "");
}

TEST(Punycode, RejectsBadInput) {
    struct Case {
        const char* body;
        // Only printed when a case fails; nothing checks that decoding stopped for this reason.
        const char* why;
    };
    const Case cases[] = {
        {"bcher-kv!", "character outside the digit set"},
        {"-kva", "only '-' is the first character, so it is read as a digit"},
        {"bcher-kv", "ends inside a number"},
        {"b\xC3\xBC-kva", "non-basic code point before the delimiter"},
        {"99999999999", "overflow"},
        {"ib9b", "decodes to the surrogate U+D800"},
        {"a-j023p", "decodes to U+110000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Punycode::decode(c.body), std::nullopt) << c.body << ": " << c.why;
    // After one basic character each code point spans two deltas, so "h" to "j", two digits up,
    // moves from U+10FFFF to U+110000.
    EXPECT_EQ(Punycode::decode("a-h023p"), "a\xF4\x8F\xBF\xBF");  // U+10FFFF itself is fine
    EXPECT_EQ(Punycode::toUnicode("xn--bcher-kv!"), std::nullopt);
}

TEST(Punycode, EncodingOverflowGivesNothing) {
    // The delta needed is (0x10FFFF - 0x80) * 2001 = 2229079983, past the signed 32-bit maximum
    // though still below 2^32.
    std::u32string label(2000, U'a');
    label += char32_t(0x10FFFF);
    EXPECT_EQ(Punycode::encode(label), std::nullopt);
    EXPECT_EQ(Punycode::toASCII(UnicodeText::utf8(label)), std::nullopt);
}

TEST(Punycode, Hosts) {
    EXPECT_EQ(Punycode::hostToASCII("www.Bücher.de"), "www.xn--bcher-kva.de");
    EXPECT_EQ(Punycode::hostToUnicode("www.xn--bcher-kva.de"), "www.bücher.de");
    EXPECT_EQ(Punycode::hostToUnicode("a..xn--bcher-kva."), "a..bücher.");  // empty labels stay
    // One label that does not decode fails the whole host, unlike in unicodeForm below.
    EXPECT_EQ(Punycode::hostToUnicode("good.xn--bcher-kv!.de"), std::nullopt);
    EXPECT_EQ(Punycode::hostToASCII(""), "");
}

TEST(Punycode, FormsOfAHost) {
    struct Case {
        const char* host;
        const char* ascii;
        const char* unicode;
        // Empty when the ASCII and Unicode forms are equal; otherwise the ASCII form for a host
        // with Unicode labels, and the Unicode form for an ASCII one.
        std::optional<std::string> other;
        const char* both;
    };
    for (const Case& c : {
             Case{"Mail.Пример.рф", "mail.xn--e1afmkfd.xn--p1ai", "mail.пример.рф", "mail.xn--e1afmkfd.xn--p1ai",
                  "mail.xn--e1afmkfd.xn--p1ai (mail.пример.рф)"},
             Case{"mail.XN--E1AFMKFD.xn--p1ai", "mail.xn--e1afmkfd.xn--p1ai", "mail.пример.рф", "mail.пример.рф",
                  "mail.xn--e1afmkfd.xn--p1ai (mail.пример.рф)"},
             Case{"Example.COM", "example.com", "example.com", std::nullopt, "example.com"},
             // Labels that do not convert stay; one that decodes to plain letters is a name of its own.
             Case{"xn--c-.x.y", "xn--c-.x.y", "xn--c-.x.y", std::nullopt, "xn--c-.x.y"},
             Case{"good.xn--bcher-kv!.de", "good.xn--bcher-kv!.de", "good.xn--bcher-kv!.de", std::nullopt,
                  "good.xn--bcher-kv!.de"},
         }) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(Punycode::asciiForm(c.host), c.ascii);
        EXPECT_EQ(Punycode::unicodeForm(c.host), c.unicode);
        EXPECT_EQ(Punycode::otherForm(c.host), c.other);
        EXPECT_EQ(Punycode::bothForms(c.host), c.both);
    }
    // The second argument follows the ASCII form directly, ahead of the Unicode form in
    // parentheses.
    EXPECT_EQ(Punycode::bothForms("mail.пример.рф", "/b"), "mail.xn--e1afmkfd.xn--p1ai/b (mail.пример.рф)");
}

#include "Domain/PublicSuffixList.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace qg;

namespace {
using qgtest::readFile;
std::optional<std::string> some(const char* s) { return std::string(s); }
}  // namespace

TEST(PublicSuffixList, RulesWildcardsAndExceptions) {
    PublicSuffixList list("y\n*.x.y\n!c.x.y\nco.uk\ncom\n");
    struct Case {
        const char* host;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"A.B.CO.UK.", some("b.co.uk")},  // case and one final dot
        {"co.uk", std::nullopt},
        {"com", std::nullopt},
        {"localhost", std::nullopt},
        {"a.b.c", some("b.c")},  // unknown last label: implicit rule
        {"w.c.x.y", some("c.x.y")},
        {"c.x.y", some("c.x.y")},
        {"a.b.x.y", some("a.b.x.y")},
        {"b.x.y", std::nullopt},
        {"x.y", some("x.y")},
        {"a..b", std::nullopt},
        {".a.b", std::nullopt},
        {"a.b..", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"192.168.1.10", some("192.168.1.10")},
        {"::1", some("::1")},
        {"fe80::1%25en0", some("fe80::1%25en0")},
        {"256.1.1.1", some("1.1")},
        {"1.2.3", some("2.3")},
        {"1..2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(list.registrableDomain(c.host), c.expected) << c.host;
}

TEST(PublicSuffixList, EmptyListKeepsTheLastTwoLabels) {
    PublicSuffixList empty;
    EXPECT_EQ(empty.registrableDomain("a.b.co.uk"), "co.uk");
    EXPECT_EQ(empty.registrableDomain("example.com"), "example.com");
    EXPECT_EQ(empty.registrableDomain("com"), std::nullopt);
    EXPECT_TRUE(PublicSuffixList("// only a comment\n").rules().empty());
}

TEST(PublicSuffixList, AddressTest) {
    for (auto host : {"0.0.0.0", "255.255.255.255", "010.001.0.1", "::1", "[::1]", "a:b"})
        EXPECT_TRUE(PublicSuffixList::isIPAddress(host)) << host;
    for (auto host : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.", "a.b.c.d", "1.2.3.-4", "", "example.com"})
        EXPECT_FALSE(PublicSuffixList::isIPAddress(host)) << host;
}

TEST(PublicSuffixList, MessyFileParsesLikeACleanOne) {
    PublicSuffixList messy(readFile(QG_FIXTURES "/Domain/messy_list.dat"));
    PublicSuffixList clean("co.uk\ncom\n*.x.y\n!c.x.y\nblogspot.com\n");
    EXPECT_EQ(messy.rules(), clean.rules());
    EXPECT_EQ(messy.wildcards(), clean.wildcards());
    EXPECT_EQ(messy.exceptions(), clean.exceptions());
    EXPECT_EQ(messy.registrableDomain("a.b.blogspot.com"), "b.blogspot.com");

    // Every kind of line break, and Unicode blanks around a rule.
    PublicSuffixList breaks(
        "a\vb\fc\xC2\x85"
        "d\xE2\x80\xA8"
        "e\xE2\x80\xA9\xE3\x80\x80"
        "f\xC2\xA0\r\n"
        "G");
    EXPECT_EQ(breaks.rules(), (PublicSuffixList::Set{"a", "b", "c", "d", "e", "f", "g"}));
}

// The trie gets one node per label, so a few long rules outgrow a table sized by the number of rules.
TEST(PublicSuffixList, RulesWithManyLabels) {
    std::string deep = "z";
    for (int i = 0; i < 300; ++i) deep = "l" + std::to_string(i) + "." + deep;
    std::string dots(200, '.');
    PublicSuffixList list(deep + "\n" + dots + "\n*." + deep + "\nz\n");
    EXPECT_EQ(list.registrableDomain("a.b." + deep), "a.b." + deep);  // the wildcard makes "b.<deep>" public
    EXPECT_EQ(list.registrableDomain("b." + deep), std::nullopt);
    EXPECT_EQ(list.registrableDomain("x.l0.z"), "l0.z");
    EXPECT_EQ(list.registrableDomain(dots), std::nullopt);

    // Long labels, and labels as long as others but different.
    for (size_t length : {127, 128, 20000}) {
        const std::string label(length, 'a'), other = std::string(length - 1, 'a') + "b";
        PublicSuffixList longer("com\n" + label + ".com\n");
        EXPECT_EQ(longer.registrableDomain("x.y." + label + ".com"), "y." + label + ".com") << length;
        EXPECT_EQ(longer.registrableDomain("x.y." + other + ".com"), other + ".com") << length;
        EXPECT_EQ(longer.rules(), (PublicSuffixList::Set{"com", label + ".com"})) << length;
    }
}

// A host and the list may write an international label in either form: both forms of a
// host have one registrable domain, kept in the form the host came in. The answers for
// hosts in one form are libpsl's on the same list.
TEST(PublicSuffixList, InternationalLabelsMatchInEitherForm) {
    const auto& list = PublicSuffixList::shared();
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"www.xn--85x722f.xn--55qx5d.cn", some("xn--85x722f.xn--55qx5d.cn")},
        {"shop.xn--85x722f.xn--55qx5d.cn", some("xn--85x722f.xn--55qx5d.cn")},
        {"www.食狮.公司.cn", some("食狮.公司.cn")},
        {"xn--55qx5d.cn", std::nullopt},
        {"公司.cn", std::nullopt},
        {"www.xn--12c1fe0br.xn--o3cw4h", some("www.xn--12c1fe0br.xn--o3cw4h")},
        {"a.b.xn--12c1fe0br.xn--o3cw4h", some("b.xn--12c1fe0br.xn--o3cw4h")},
        {"www.ศึกษา.ไทย", some("www.ศึกษา.ไทย")},
        {"xn--o3cw4h", std::nullopt},
        {"www.xn--o3cw4h", some("www.xn--o3cw4h")},
        {"www.xn--85x722f.xn--fiqs8s", some("xn--85x722f.xn--fiqs8s")},
        // Mixed forms get the answer of either pure form.
        {"www.食狮.xn--55qx5d.cn", some("食狮.xn--55qx5d.cn")},
        {"www.xn--85x722f.公司.cn", some("xn--85x722f.公司.cn")},
        {"www.xn--12c1fe0br.ไทย", some("www.xn--12c1fe0br.ไทย")},
        {"x.XN--85X722F.XN--55QX5D.CN", some("xn--85x722f.xn--55qx5d.cn")},
        // A label that is no valid Punycode matches nothing but itself.
        {"a.xn--zz.cn", some("xn--zz.cn")},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(list.registrableDomain(host), expected) << host;

    // The same holds for a list that writes its rules in the ASCII form.
    PublicSuffixList ascii("cn\nxn--55qx5d.cn\n");
    EXPECT_EQ(ascii.registrableDomain("www.食狮.公司.cn"), "食狮.公司.cn");
    EXPECT_EQ(ascii.registrableDomain("www.xn--85x722f.xn--55qx5d.cn"), "xn--85x722f.xn--55qx5d.cn");

    // An "xn--" label that decodes to ASCII alone ("c") is no form of another label.
    PublicSuffixList plain("*.x.y\n!c.x.y\n");
    EXPECT_EQ(plain.registrableDomain("a.xn--c-.x.y"), "a.xn--c-.x.y");

    PublicSuffixList upper("ΑΒ\n");  // rules are lowercased, Unicode included
    EXPECT_EQ(upper.rules(), PublicSuffixList::Set{"αβ"});
    EXPECT_EQ(upper.registrableDomain("x.y.ΑΒ"), "y.αβ");
}

// The list's own test vectors, run against the list built into the core.
TEST(PublicSuffixList, PublishedTestVectors) {
    auto text = readFile("/usr/share/doc/publicsuffix/examples/test_psl.txt");
    ASSERT_FALSE(text.empty()) << "the publicsuffix package's examples are missing";
    std::regex line(R"(^checkPublicSuffix\((null|'[^']*'), (null|'[^']*')\);)");
    const auto& list = PublicSuffixList::shared();
    int checked = 0;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        auto unquote = [](const std::string& s) -> std::optional<std::string> {
            if (s == "null") return std::nullopt;
            return s.substr(1, s.size() - 2);
        };
        auto host = unquote(m[1]).value_or("");
        auto expected = unquote(m[2]);
        EXPECT_EQ(list.registrableDomain(host), expected) << host;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(PublicSuffixList, SharedListIsTheBuiltInOne) {
    const auto& list = PublicSuffixList::shared();
    EXPECT_EQ(&list, &PublicSuffixList::shared());
    EXPECT_GT(list.rules().size(), 5000u);
    EXPECT_TRUE(list.rules().contains("co.uk"));
    EXPECT_TRUE(list.exceptions().contains("www.ck"));
    EXPECT_TRUE(list.rules().contains("blogspot.com"));  // private section loaded too
    EXPECT_EQ(list.registrableDomain("news.bbc.co.uk"), "bbc.co.uk");
}

// The list built into the core is parsed when the core is built and read in place: it
// holds what parsing the same file now gives, and answers every rule's hosts alike.
TEST(PublicSuffixList, BuiltInTablesAreTheParsedList) {
    const auto text = readFile(QG_PUBLIC_SUFFIX_LIST);
    ASSERT_FALSE(text.empty());
    const PublicSuffixList parsed(text);
    const auto& builtIn = PublicSuffixList::shared();
    const auto rules = parsed.rules(), wildcards = parsed.wildcards(), exceptions = parsed.exceptions();
    EXPECT_EQ(builtIn.rules(), rules);
    EXPECT_EQ(builtIn.wildcards(), wildcards);
    EXPECT_EQ(builtIn.exceptions(), exceptions);
    for (const auto* set : {&rules, &wildcards, &exceptions}) {
        for (const auto& suffix : *set) {
            for (const auto& host : {suffix, "a." + suffix, "b.a." + suffix, "x.xn--zz." + suffix})
                ASSERT_EQ(builtIn.registrableDomain(host), parsed.registrableDomain(host)) << host;
        }
    }
}

/*
 * Checks how a host name is judged for international and imitation forms, both as plain text and
 * taken from a parsed URL. The tests move from whole findings down to the steps they rest on: the
 * two written forms of a host, the script of a character, the mixing rule and the Latin skeleton
 * of a label. Most comparisons are on the list of finding codes in order, so the order in which
 * findings are reported is part of what is fixed here. The Unicode and ASCII-compatible forms of
 * one host must lead to the same findings.
 */
#include "Safety/DomainSafety.hpp"

#include "support/Printers.hpp"

#include <gtest/gtest.h>

using namespace qg;
using LinkSafety::Finding;

namespace {
// Keeps order and repeats, so comparing against the result also fails on a finding reported twice
// or in another place.
std::vector<std::string> codes(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.code);
    return out;
}
using Codes = std::vector<std::string>;
}  // namespace

TEST(DomainSafety, HostsWithoutFindings) {
    // Capitals and a final dot do not make a host suspicious, and IP addresses pass with or
    // without the square brackets a URL puts around IPv6.
    for (auto host : {"example.com", "WWW.Example.COM.", "10.0.0.1", "::1", "fe80::1", "[::1]", "[2001:db8::1]"})
        EXPECT_TRUE(DomainSafety::inspect(host).empty()) << host;
    EXPECT_TRUE(DomainSafety::inspect(*URL::parse("http://[::1]:8080/x")).empty());
    // A mail address and a file path yield no domain findings, so callers can pass URLs of these
    // kinds without sorting them out first.
    EXPECT_TRUE(DomainSafety::inspect(*URL::parse("mailto:someone@example.com")).empty());
    EXPECT_TRUE(DomainSafety::inspect(*URL::parse("file:///tmp/x")).empty());
}

// Real internationalised hosts that are what they seem get only "idn", from either form.
TEST(DomainSafety, PlainInternationalHosts) {
    struct Case {
        const char* host;
        const char* excerpt;
    };
    const Case cases[] = {
        {"bücher.de", "bücher.de = xn--bcher-kva.de"},       {"xn--bcher-kva.de", "bücher.de = xn--bcher-kva.de"},
        {"B%C3%BCcher.DE.", "bücher.de = xn--bcher-kva.de"},  // percent-encoded, capitals, final dot
        {"москва.рф", "москва.рф = xn--80adxhks.xn--p1ai"},  {"例え.jp", "例え.jp = xn--r8jz45g.jp"},
        {"ελλάδα.gr", "ελλάδα.gr = xn--hxakic4aa.gr"},
    };
    for (const auto& c : cases) {
        auto findings = DomainSafety::inspect(c.host);
        // Stops the test when the list differs, because the next check indexes the first finding
        // and must not run on an empty list.
        ASSERT_EQ(codes(findings), Codes{"idn"}) << c.host;
        // The excerpt shows the decoded and the ASCII form side by side, both in lower case and
        // without the final dot, whichever form was passed in.
        EXPECT_EQ(findings[0], (Finding{"idn", "international domain name", c.excerpt, Finding::Kind::domain}));
    }
}

TEST(DomainSafety, LookAlikeHosts) {
    // An all-Cyrillic imitation of "apple": not mixed, but it reads as a Latin name.
    auto allCyrillic = DomainSafety::inspect("\u0430\u0440\u0440\u04CF\u0435.com");
    EXPECT_EQ(codes(allCyrillic), (Codes{"idn", "lookalike"}));
    // The look-alike finding comes last and its excerpt is the Latin reading of the whole host,
    // not just of the label that imitates it.
    EXPECT_EQ(allCyrillic.back().excerpt, "apple.com");
    EXPECT_EQ(allCyrillic.back().label, "looks like");

    // "paypal" with one Cyrillic а.
    auto mixed = DomainSafety::inspect("p\u0430ypal.com");
    EXPECT_EQ(codes(mixed), (Codes{"idn", "mixed-script", "lookalike"}));
    // The mixed-script excerpt names the offending label without its suffix, followed by the
    // scripts found in it.
    EXPECT_EQ(mixed[1].excerpt, "p\u0430ypal (Latin + Cyrillic)");
    EXPECT_EQ(mixed[2].excerpt, "paypal.com");
    // The same host in its ASCII-compatible form is judged the same way.
    EXPECT_EQ(DomainSafety::inspect(DomainSafety::forms("p\u0430ypal.com")->ascii), mixed);

    // Greek and Cyrillic without Latin are mixed too.
    auto greekCyrillic = DomainSafety::inspect("\u03BF\u043E.com");
    // The skeleton is built per character, so a Greek and a Cyrillic letter can both map to Latin
    // ones within a single label.
    EXPECT_EQ(codes(greekCyrillic), (Codes{"idn", "mixed-script", "lookalike"}));
    EXPECT_EQ(greekCyrillic[1].excerpt, "\u03BF\u043E (Greek + Cyrillic)");
}

TEST(DomainSafety, OtherScriptsAndIncompleteSkeletons) {
    // Han is "other": it neither mixes nor has look-alikes.
    EXPECT_EQ(codes(DomainSafety::inspect("abc\u4E2D.com")), Codes{"idn"});
    // Latin with Cyrillic is already a mix, and the Han character is merely listed as "other".
    // That same character has no look-alike, so the label gets no skeleton and the third code is
    // missing.
    auto three = DomainSafety::inspect("a\u0430\u4E2D.com");
    EXPECT_EQ(codes(three), (Codes{"idn", "mixed-script"}));
    EXPECT_EQ(three[1].excerpt, "a\u0430\u4E2D (Latin + Cyrillic + other)");
    // é has no look-alike entry: its label has no skeleton, the other label still does.
    auto partial = DomainSafety::inspect("caf\u00E9.\u0440\u0430\u0443.com");
    EXPECT_EQ(codes(partial), (Codes{"idn", "lookalike"}));
    // A label without a skeleton is copied unchanged while its neighbour is replaced, here
    // Cyrillic "рау" by "pay". One replaced label is enough for a finding.
    EXPECT_EQ(partial.back().excerpt, "caf\u00E9.pay.com");
    EXPECT_EQ(codes(DomainSafety::inspect("caf\u00E9.com")), Codes{"idn"});
}

TEST(DomainSafety, MalformedPunycode) {
    auto findings = DomainSafety::inspect("WWW.xn--bcher-kv!.de.");
    // A host that cannot be decoded gets this single finding and no "idn" beside it. The excerpt
    // is the host in lower case without its final dot, since there is no Unicode form to show.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], (Finding{"bad-punycode", "malformed international domain name", "www.xn--bcher-kv!.de",
                                    Finding::Kind::domain}));
    EXPECT_EQ(codes(DomainSafety::inspect(*URL::parse("https://xn--ib9b.com/"))),
              Codes{"bad-punycode"});  // a surrogate
}

TEST(DomainSafety, Forms) {
    EXPECT_EQ(DomainSafety::forms("Bücher.DE."), (DomainSafety::HostForms{"bücher.de", "xn--bcher-kva.de"}));
    EXPECT_TRUE(DomainSafety::forms("bücher.de")->isInternational());
    EXPECT_FALSE(DomainSafety::forms("example.com")->isInternational());
    EXPECT_EQ(DomainSafety::forms("%zz.com"),
              (DomainSafety::HostForms{"%zz.com", "%zz.com"}));  // kept when undecodable
    EXPECT_EQ(DomainSafety::forms(""), std::nullopt);
    // A lone dot is the final dot, and nothing is left of the host once it is dropped.
    EXPECT_EQ(DomainSafety::forms("."), std::nullopt);
    // Malformed punycode has no pair of forms, unlike the bad percent escape above, which is kept
    // as literal text. Callers must test the result before using it.
    EXPECT_EQ(DomainSafety::forms("xn--zz!.com"), std::nullopt);
}

TEST(DomainSafety, ScriptsAndMixing) {
    using S = DomainSafety::Script;
    EXPECT_EQ(DomainSafety::script(U'-'), std::nullopt);
    // Digits, hyphens and dots belong to no script, so they can stand beside letters of any script
    // without making a label mixed.
    EXPECT_EQ(DomainSafety::script(U'7'), std::nullopt);
    EXPECT_EQ(DomainSafety::script(U'.'), std::nullopt);
    EXPECT_EQ(DomainSafety::script(0x0301), std::nullopt);  // combining acute accent: not alphabetic
    EXPECT_EQ(DomainSafety::script(U'\u00E9'), S::latin);
    // This and the next two are letters outside the basic blocks of their scripts, so a check of
    // the common ranges alone would miss them.
    EXPECT_EQ(DomainSafety::script(U'\u1D0F'), S::latin);
    EXPECT_EQ(DomainSafety::script(U'\u1F00'), S::greek);
    EXPECT_EQ(DomainSafety::script(U'\uA640'), S::cyrillic);
    EXPECT_EQ(DomainSafety::script(U'\u0561'), S::armenian);
    EXPECT_EQ(DomainSafety::script(U'\u10D0'), S::georgian);
    EXPECT_EQ(DomainSafety::script(U'\u13A0'), S::cherokee);
    EXPECT_EQ(DomainSafety::script(U'\u05D0'), S::other);  // Hebrew

    // "Other" does not count towards a mix. Two different named scripts are needed, and Latin need
    // not be one of them.
    EXPECT_FALSE(DomainSafety::isMixed({S::latin, S::other}));
    EXPECT_FALSE(DomainSafety::isMixed({S::cyrillic, S::other}));
    EXPECT_TRUE(DomainSafety::isMixed({S::latin, S::armenian}));
    EXPECT_TRUE(DomainSafety::isMixed({S::cherokee, S::georgian}));
    // Fixes the size of the look-alike table, so adding or removing an entry means changing this
    // number too.
    EXPECT_EQ(DomainSafety::confusables().size(), 69u);
}

TEST(DomainSafety, Skeletons) {
    // A label that is already plain Latin has no skeleton, which keeps ordinary names from being
    // reported as imitations of themselves.
    EXPECT_EQ(DomainSafety::labelSkeleton("paypal"), std::nullopt);
    // The capital G is lowered, the two Cyrillic "о" and the script "ɡ" are replaced, and the
    // remaining letters stay.
    EXPECT_EQ(DomainSafety::labelSkeleton("G\u043E\u043E\u0261le"), "google");
    EXPECT_EQ(DomainSafety::labelSkeleton("\u043C"), std::nullopt);  // м has no entry
    // The empty label between the two dots is kept, so the skeleton has as many labels as the
    // host.
    EXPECT_EQ(DomainSafety::hostSkeleton("a..\u0440"), "a..p");
    EXPECT_EQ(DomainSafety::hostSkeleton("example.com"), std::nullopt);
}

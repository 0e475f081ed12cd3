/*
 * Checks the path of a mail link from its text to a Gmail compose address. `parse` splits and
 * decodes the link into recipient lists, subject and body. From the parsed form come the domain
 * used for routing, a readable list of addresses, and the web address, where the fields are
 * encoded again. A missing subject or body is kept apart from an empty one throughout.
 */
#include "Mail/MailtoLink.hpp"
#include "support/Links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using Strings = std::vector<std::string>;
using std::nullopt;

TEST(MailtoLink, Parsing) {
    struct Case {
        const char* link;
        MailtoLink parsed;
    };
    // Header names ignore case, the last of two subjects wins, and unknown headers and empty parts
    // are skipped. A field splits at its first "=", so "body=a=b%3Dc" gives the body "a=b=c". A
    // plus sign stays a plus, unlike in web forms. Splitting at commas drops empty addresses and
    // trims spaces and tabs. If the decoded bytes are not UTF-8, the whole value stays as written,
    // including the escapes that were valid.
    const std::vector<Case> cases{
        {"mailto:", {}},
        {"MAILTO:a@x.example", {{"a@x.example"}, {}, {}, nullopt, nullopt}},
        {"mailto:a@x.example,%20b@y.example?to=c@z.example&cc=d@x.example,e@x.example",
         {{"a@x.example", "b@y.example", "c@z.example"}, {"d@x.example", "e@x.example"}, {}, nullopt, nullopt}},
        {"mailto:someone%40example.org", {{"someone@example.org"}, {}, {}, nullopt, nullopt}},
        {"mailto:a%zzb@example.org", {{"a%zzb@example.org"}, {}, {}, nullopt, nullopt}},  // not an escape: kept
        {"mailto:x@y?subject=A+B", {{"x@y"}, {}, {}, "A+B", nullopt}},
        {"mailto:x@y?subject=A%20B", {{"x@y"}, {}, {}, "A B", nullopt}},
        {"mailto:x@y?SUBJECT=one&Subject=two", {{"x@y"}, {}, {}, "two", nullopt}},
        {"mailto:x@y?subject", {{"x@y"}, {}, {}, "", nullopt}},
        {"mailto:x@y?body=a=b%3Dc&&x-mailer=z&&", {{"x@y"}, {}, {}, nullopt, "a=b=c"}},
        {"mailto:?bcc=%09b@x.example%20,,&body=", {{}, {}, {"b@x.example"}, nullopt, ""}},
        {"mailto:x@y?subject=%C3%A9t%C3%A9%FF", {{"x@y"}, {}, {}, "%C3%A9t%C3%A9%FF", nullopt}},  // not UTF-8: kept
        {"mailto:x@y?body=line%0D%0Atwo#frag", {{"x@y"}, {}, {}, nullopt, "line\r\ntwo#frag"}},
        // As a lenient read leaves what a browser made of "100% sure" and a name with its address.
        {"mailto:a@corp.test?subject=100%25%20sure", {{"a@corp.test"}, {}, {}, "100% sure", nullopt}},
        {"mailto:Team%20<team@corp.test>", {{"Team <team@corp.test>"}, {}, {}, nullopt, nullopt}},
        // Addresses that look like options are data, nothing more.
        {"mailto:--help@x.example?cc=-rf", {{"--help@x.example"}, {"-rf"}, {}, nullopt, nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MailtoLink::parse(std::string_view(c.link)), c.parsed) << c.link;
        // `URL::parse` may refuse some of these texts; where it accepts one, both ways into
        // `parse` must agree.
        if (auto link = URL::parse(c.link)) {
            EXPECT_EQ(MailtoLink::parse(*link), c.parsed) << c.link;
        }
    }
    EXPECT_EQ(MailtoLink::parse(url("tel:+4912345")), nullopt);
    EXPECT_EQ(MailtoLink::parse(std::string_view("mail:x@y")), nullopt);
    EXPECT_EQ(MailtoLink::addresses(" a ,\tb\t,, \n "), (Strings{"a", "b", "\n"}));  // line breaks are not trimmed
}

TEST(MailtoLink, DomainAndAddressText) {
    struct Case {
        MailtoLink link;
        std::optional<std::string> domain;
        std::string text;
    };
    const std::vector<Case> cases{
        {{}, nullopt, ""},
        {{{"A@Mail.Example.ORG"}, {"c@x"}, {}, nullopt, nullopt}, "mail.example.org", "A@Mail.Example.ORG, c@x"},
        {{{}, {}, {"b@Bcc.example"}, nullopt, nullopt}, "bcc.example", "b@Bcc.example"},
        {{{"a@b@c.example"}, {}, {}, nullopt, nullopt}, "c.example", "a@b@c.example"},
        {{{"nobody", "x@y.example"}, {}, {}, nullopt, nullopt}, nullopt, "nobody, x@y.example"},
        {{{"x@"}, {}, {}, nullopt, nullopt}, nullopt, "x@"},
        {{{"Team <Team@Corp.test>"}, {}, {}, nullopt, nullopt}, "corp.test", "Team <Team@Corp.test>"},
        {{{"<a@b.example"}, {}, {}, nullopt, nullopt}, "b.example", "<a@b.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.link.recipientDomain(), c.domain) << c.text;
        EXPECT_EQ(c.link.addressText(), c.text);
    }
}

TEST(MailtoLink, GmailCompose) {
    struct Case {
        const char* link;
        const char* compose;
    };
    // A field missing from the link leaves out its parameter, while an empty subject still yields
    // "su=". The decoded subject "1+1 & more=#%" has to be escaped again, or its "&" would begin a
    // new parameter and its "#" would cut off the rest. The plus in the account becomes "%2B", as
    // a bare one in a query is commonly read as a space.
    const std::vector<Case> cases{
        {"mailto:", "https://mail.google.com/mail/?authuser=me%2Bwork@gmail.com&view=cm&fs=1&tf=1"},
        {"mailto:a@x.example,b@x.example?cc=c@x.example&bcc=d@x.example&subject=&body=",
         "https://mail.google.com/mail/?authuser=me%2Bwork@gmail.com&view=cm&fs=1&tf=1&to=a@x.example,b@x.example"
         "&cc=c@x.example&bcc=d@x.example&su=&body="},
        {"mailto:x@y?subject=1+1%20%26%20more%3D%23%25&body=caf%C3%A9",
         "https://mail.google.com/mail/?authuser=me%2Bwork@gmail.com&view=cm&fs=1&tf=1&to=x@y"
         "&su=1%2B1%20%26%20more%3D%23%25&body=caf%C3%A9"},
    };
    // The result of `parse` is used without a check, so a link added to these cases must have the
    // "mailto" scheme.
    for (const auto& c : cases)
        EXPECT_EQ(MailtoLink::parse(url(c.link))->gmailCompose("me+work@gmail.com").absoluteString(), c.compose)
            << c.link;
}

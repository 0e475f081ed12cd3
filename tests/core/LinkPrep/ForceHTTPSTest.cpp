/*
 * Checks which links ForceHTTPS::upgrade moves from http to https, judged by scheme, host and a
 * list of exception patterns. Each test runs a table of links through upgraded(), which parses the
 * link and returns either the new text or nothing.
 */
#include "LinkPrep/ForceHTTPS.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {
// An empty result means that the link was left alone; otherwise the whole new link is returned, so
// the tests also see that path, query and fragment survive.
std::optional<std::string> upgraded(std::string_view text, const std::vector<std::string>& exceptions = {}) {
    auto url = URL::parse(text);
    EXPECT_TRUE(url) << text;
    auto result = ForceHTTPS::upgrade(*url, exceptions);
    if (!result) return std::nullopt;
    return result->absoluteString();
}
}  // namespace

TEST(ForceHTTPS, UpgradesPlainHttpToPublicHosts) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
        {"HTTP://example.com/", "https://example.com/"},
        {"http://example.com:80/x", "https://example.com/x"},
        {"http://example.com:8080/x", "https://example.com:8080/x"},
        {"http://172.15.0.1/", "https://172.15.0.1/"},
        {"http://172.32.0.1/", "https://172.32.0.1/"},
        {"http://100.64.0.1/", "https://100.64.0.1/"},
        {"http://8.8.8.8/", "https://8.8.8.8/"},
        {"http://999.1.1.1/", "https://999.1.1.1/"},  // no address: a dotted name
        {"http://[2001:db8::1]/", "https://[2001:db8::1]/"},
    };
    for (auto [link, expected] : cases) EXPECT_EQ(upgraded(link), expected) << link;
}

TEST(ForceHTTPS, LeavesOtherSchemesAndLocalHostsAlone) {
    const char* links[] = {
        "https://example.com/",   "ftp://example.com/",    "mailto:a@example.com",  "http:///path",
        "http://localhost:3000/", "http://printer.local/", "http://nas.lan/",       "http://router/",
        "http://app.localhost/",  "http://svc.internal/",  "http://box.home.arpa/", "http://10.1.2.3/",
        "http://127.0.0.1/",      "http://169.254.1.1/",   "http://172.16.0.1/",    "http://172.31.255.255/",
        "http://192.168.1.1/",    "http://0.0.0.0/",       "http://[::1]/",         "http://[fe80::1]/",
        "http://[fd00::1]/",
        "http://%6Cocalhost/",  // percent-encoded host, compared decoded
    };
    for (const char* link : links) EXPECT_FALSE(upgraded(link)) << link;
}

TEST(ForceHTTPS, KeepsExceptionsOnHttp) {
    // Patterns ignore case and the blanks around them, and a blank entry matches nothing. A
    // leading "*." covers the bare domain too, so corp.example stays on http while notcorp.example
    // is upgraded. "?" stands for exactly one character: dev1.example is kept, dev12.example is
    // not. A plain name does not cover its subdomains.
    const std::vector<std::string> exceptions = {"*.corp.example", "plain.example ", "  ", "DEV?.Example\t",
                                                 "*staging*"};
    const std::pair<const char*, bool> cases[] = {
        {"http://corp.example/", false},           {"http://a.b.corp.example/", false},
        {"http://plain.example/", false},          {"http://www.plain.example/", true},
        {"http://dev1.example/", false},           {"http://dev12.example/", true},
        {"http://my-staging-box.example/", false}, {"http://other.example/", true},
        {"http://notcorp.example/", true},
    };
    for (auto [link, upgrades] : cases) EXPECT_EQ(upgraded(link, exceptions).has_value(), upgrades) << link;
}

#include "Model/URL.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(URL, ReadsThePartsOfAbsoluteLinks) {
    struct Case {
        const char* text;
        const char* scheme;
        std::optional<std::string> host;
        std::optional<int> port;
        const char* path;
        const char* rawPath;
    };
    const Case cases[] = {
        {"https://Example.COM/a/b/", "https", "Example.COM", {}, "/a/b", "/a/b/"},
        {"https://example.com", "https", "example.com", {}, "", ""},
        {"https://example.com/", "https", "example.com", {}, "/", "/"},
        {"http://user:pw@host.example:8080/p%20q?x=1#f", "http", "host.example", 8080, "/p q", "/p%20q"},
        {"http://[::1]:3000/x", "http", "::1", 3000, "/x", "/x"},
        {"mailto:someone@example.org", "mailto", {}, {}, "someone@example.org", "someone@example.org"},
        {"https://xn--80ak6aa92e.com/", "https", "xn--80ak6aa92e.com", {}, "/", "/"},
        {"https://яндекс.рф/путь", "https", "яндекс.рф", {}, "/путь", "/путь"},
        {"https://e.com/a?q=<script>", "https", "e.com", {}, "/a", "/a"},
        // An empty port after the host's one colon means the scheme's default port.
        {"http://example.org:/x", "http", "example.org", {}, "/x", "/x"},
        {"http://[::1]:/x", "http", "::1", {}, "/x", "/x"},
        {"http://u:p@h:/", "http", "h", {}, "/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->rawPath(), c.rawPath);
    }
}

TEST(URL, RefusesMalformedText) {
    for (const char* text : {"", "https://exa mple.com/", "https://e.com/%zz", "https://e.com:99999/",
                             "https://e.com:8a/", "1http://e.com", "https://e.com/\t", "https://[::1/",
                             // A host never holds a colon outside IPv6 brackets: no second colon, no port after it.
                             "http://a:b:/x", "http://example.org:8080:/x", "http://a:b/x", "http://a::80/",
                             "http://[::1]:80:/", "http://[::1]x/", "http://e.com:+80/", "http://e.com:-1/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text));
    }
}

// Wherever it stands in a long link, and whatever stands beside it, a blank, a control
// character or a stray "%" makes the text no link; an escape or a letter of another
// script does not.
TEST(URL, RefusesABadCharacterAnywhereInALongLink) {
    const std::string base = "https://x.test/path/and/more/words?query=1&other=two#fragment-text";
    for (size_t at = 0; at <= base.size(); ++at) {
        for (const char* bad : {" ", "\t", "\x01", "\x7f", "%", "%4x", "%g1"}) {
            const std::string text = base.substr(0, at) + bad + base.substr(at);
            EXPECT_FALSE(URL::parse(text)) << text;
        }
        // (After the scheme, which takes letters, digits, "+", "-" and "." only.)
        for (const char* fine : {"%41", "\xc3\xa9", "\xe2\x80\x94", "~"}) {
            if (at < 6) continue;
            const std::string text = base.substr(0, at) + fine + base.substr(at);
            ASSERT_TRUE(URL::parse(text)) << text;
            EXPECT_EQ(URL::parse(text)->absoluteString(), text);
        }
    }
}

TEST(URL, LenientParseRepairsWhatBrowsersAccept) {
    struct Case {
        const char* text;
        const char* becomes;
    };
    const Case cases[] = {
        // A stray "%" becomes "%25" wherever it stands, so the link decodes to what was written.
        {"http://x.test/100%", "http://x.test/100%25"},
        {"mailto:a@corp.test?subject=100%%20sure", "mailto:a@corp.test?subject=100%25%20sure"},
        {"mailto:a@corp.test?subject=100%", "mailto:a@corp.test?subject=100%25"},
        {"https://x.test/a%2", "https://x.test/a%252"},
        {"https://x.test/%zz?q=50%", "https://x.test/%25zz?q=50%25"},
        // Blanks and control characters in the path, query and fragment become escapes.
        {"http://x.test/a b", "http://x.test/a%20b"},
        {"mailto:Team <team@corp.test>", "mailto:Team%20<team@corp.test>"},
        {"https://x.test/search?q=a b&c=d#see also", "https://x.test/search?q=a%20b&c=d#see%20also"},
        {"https://x.test/a%20b c", "https://x.test/a%20b%20c"},
        {"https://x.test/a\001b\177", "https://x.test/a%01b%7F"},
        // ... and in the user information, before the last "@".
        {"https://user:pa ss@x.test/", "https://user:pa%20ss@x.test/"},
        {"https://us er@x.test/a b", "https://us%20er@x.test/a%20b"},
        {"https://u:50%@x.test/", "https://u:50%25@x.test/"},
        // Copied with white space around it, or broken across lines: ends trimmed, line ends dropped.
        {"  https://x.test/page \n", "https://x.test/page"},
        {"https://x.test/a-long-\r\n  path", "https://x.test/a-long-%20%20path"},
        {"https://x.\ntest/\tpage", "https://x.test/page"},
        // Without a scheme: the same repair, so the address rule can still read it.
        {"x.test/a b", "x.test/a%20b"},
        // Text that parses is taken as it is.
        {"https://x.test/a%20b?q=<x>", "https://x.test/a%20b?q=<x>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parseLenient(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.becomes);
    }
    EXPECT_EQ(URL::parseLenient("http://x.test/100% sure/")->path(), "/100% sure");

    // Where the scheme, host or port cannot be read, nothing is guessed.
    for (const char* text : {"", " \t\n", "http://exa mple.test/", "http://u@exa mple.test/", "http://x.test:99999/a b",
                             "ht tp://x.test/", "https://[::1/a b", "1http://x.test/%"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parseLenient(text));
    }
}

// The plain host is found only where the whole parse would give the same host.
TEST(URL, PlainWebHostAgreesWithTheWholeParse) {
    for (const char* text : {"https://www.example.com/a?b#c", "http://Example.COM", "https://a-b.example?x",
                             "https://x.test#f", "https:///path", "https://x.test/%41%2f"}) {
        auto parsed = URL::parse(text);
        ASSERT_EQ(URL::plainWebHost(text), std::optional<std::string_view>(*parsed->host())) << text;
    }
    for (const char* text : {"https://x.test:8080/", "https://user@x.test/", "https://[::1]/", "https://x%41.test/",
                             "HTTPS://x.test/", "ftp://x.test/", "https://x.test/a b", "https://x.test/%zz",
                             "https://x.test/ok%4", "https://x.test/\x7f", "https://ex_ample.test/", "about:blank"})
        EXPECT_FALSE(URL::plainWebHost(text)) << text;
}

TEST(URL, UnreadableTextIsKeptAsWritten) {
    auto text = URL::unreadable("http://exa mple.test/");
    EXPECT_EQ(text.absoluteString(), "http://exa mple.test/");
    EXPECT_FALSE(text.scheme());
    EXPECT_FALSE(text.host());
}

TEST(URL, QueryItemsAreDecodedButPlusStays) {
    auto url = URL::parse("https://e.com/?a=1+2&b&c=%26x%3D&&d=");
    ASSERT_TRUE(url);
    std::vector<QueryItem> expected{{"a", "1+2"}, {"b", {}}, {"c", "&x="}, {"", {}}, {"d", ""}};
    EXPECT_EQ(url->queryItems(), expected);
    EXPECT_FALSE(URL::parse("https://e.com/")->queryItems());
    EXPECT_EQ(URL::parse("https://e.com/?")->queryItems(), std::vector<QueryItem>{});
}

TEST(URL, ChangedCopiesKeepTheWrittenForm) {
    auto url = *URL::parse("http://Example.com:80/a%2Fb?utm_source=x&id=7#top");
    EXPECT_EQ(url.withScheme("https").withPort(std::nullopt).absoluteString(),
              "https://Example.com/a%2Fb?utm_source=x&id=7#top");
    EXPECT_EQ(url.withQueryItems(std::vector<QueryItem>{{"id", "a&b c"}}).absoluteString(),
              "http://Example.com:80/a%2Fb?id=a%26b%20c#top");
    EXPECT_EQ(url.withQueryItems(std::nullopt).withFragment(std::nullopt).absoluteString(),
              "http://Example.com:80/a%2Fb");
    EXPECT_EQ(url.withHost("other.org").host(), "other.org");
}

TEST(Percent, StrictDecodingRefusesBrokenEscapesAndBytes) {
    EXPECT_EQ(Percent::decodeStrict("a%3Cb%c3%bc"), "a<bü");
    EXPECT_EQ(Percent::decodeStrict("100%"), std::nullopt);
    EXPECT_EQ(Percent::decodeStrict("%4"), std::nullopt);
    EXPECT_EQ(Percent::decodeStrict("%zz"), std::nullopt);
    EXPECT_EQ(Percent::decodeStrict("%FF"), std::nullopt);  // not UTF-8
}

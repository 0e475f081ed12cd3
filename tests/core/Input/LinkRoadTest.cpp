/*
 * Checks which way a link is sent, judged by its scheme, and how file links are turned into local
 * paths and back. Sorting a link as a file says nothing yet about whether its path is usable; that
 * is decided when the path is taken from it.
 */
#include "Input/LinkRoad.hpp"

#include <gtest/gtest.h>

using namespace qg;
using Kind = LinkRoad::Kind;

TEST(LinkRoad, SortsLinksByScheme) {
    struct Case {
        std::string text;
        Kind kind;
        std::string routed;  // the web address, for web links
    };
    const Case cases[] = {
        {"https://example.org/x", Kind::web, "https://example.org/x"},
        {"HTTP://Example.org", Kind::web, "HTTP://Example.org"},
        {"example.org/path?q=1", Kind::web, "https://example.org/path?q=1"},  // the launcher's address rule
        {"localhost/admin", Kind::web, "http://localhost/admin"},
        {"QuillGate://open?url=https://example.org", Kind::command, ""},
        {"MAILTO:someone@example.org", Kind::mail, ""},
        {"tel:+4912345", Kind::otherScheme, ""},
        {"zoommtg://zoom.us/join?confno=1", Kind::otherScheme, ""},
        // Never routed, never chosen: refused.
        {"https:/no-host", Kind::refused, ""},
        {"http://", Kind::refused, ""},
        {"file:///etc/passwd", Kind::file, ""},
        {"FILE://server/share/x.html", Kind::file, ""},  // its own check refuses other computers
        {"javascript:alert(1)", Kind::refused, ""},
        {"data:text/html,hi", Kind::refused, ""},
        {"about:blank", Kind::refused, ""},
        {"just-a-word", Kind::refused, ""},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.text);
        // Every row has to parse, so that a refusal comes from the sorting and not from the URL
        // parser.
        ASSERT_TRUE(url) << c.text;
        LinkRoad road = LinkRoad::sort(*url);
        EXPECT_EQ(road.kind, c.kind) << c.text;
        if (c.kind == Kind::web) {
            ASSERT_TRUE(road.url) << c.text;
            EXPECT_EQ(road.url->absoluteString(), c.routed);
        }
    }
}

TEST(LinkRoad, FileLinksNameAPathOnThisComputer) {
    // Escapes are decoded once and dot segments resolved: "/tmp/../etc/./hosts" gives
    // "/etc/hosts". Another host, a user, a port or a relative path gives nothing. Neither does
    // %00, since a null character would end the path early in system calls.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"file:///home/ada/page.html", "/home/ada/page.html"},
        {"file://localhost/tmp/a%20b%23c.html", "/tmp/a b#c.html"},
        {"file://LocalHost/tmp/x", "/tmp/x"},
        {"file:/tmp/x.html", "/tmp/x.html"},
        {"file:///tmp/../etc/./hosts", "/etc/hosts"},
        {"file:///tmp/-rf", "/tmp/-rf"},
        {"file://server/share/x.html", std::nullopt},
        {"file://ada@localhost/tmp/x", std::nullopt},
        {"file://localhost:8080/tmp/x", std::nullopt},
        {"file:relative/x.html", std::nullopt},
        {"file:///tmp/x%00.html", std::nullopt},
        {"https://example.org/x", std::nullopt},
    };
    for (const auto& [text, path] : cases) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url) << text;
        auto local = LinkRoad::localPath(*url);
        EXPECT_EQ(local ? std::optional<std::string>(local->string()) : std::nullopt, path) << text;
    }
}

TEST(LinkRoad, AFileLinkForABrowserIsEncodedAndNeverAnOption) {
    struct Case {
        const char* path;
        const char* link;
        const char* expected;
    };
    const Case cases[] = {
        {"/tmp/my page#1?.html", "file:///ignored", "file:///tmp/my%20page%231%3F.html"},
        {"/-rf", "file:///-rf", "file:///-rf"},
        {"/tmp/a/../doc.html", "file:///tmp/doc.html?lang=en#install", "file:///tmp/doc.html?lang=en#install"},
        {"/tmp/caf\xC3\xA9.html", "file:///x", "file:///tmp/caf%C3%A9.html"},
    };
    for (const auto& c : cases) {
        auto link = LinkRoad::fileLink(c.path, *URL::parse(c.link));
        ASSERT_TRUE(link) << c.path;
        EXPECT_EQ(link->absoluteString(), c.expected);
    }
}

#include "LinkPrep/HTTPShortLinkExpander.hpp"
#include "LinkPrep/ShortLinks.hpp"
#include "support/Links.hpp"
#include "support/Printers.hpp"
#include "support/ShortLinkServer.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace qg;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using qgtest::ShortLinkServer;

namespace {

using qgtest::url;

std::vector<std::string> texts(const std::vector<URL>& urls) {
    std::vector<std::string> out;
    for (const auto& u : urls) out.push_back(u.absoluteString());
    return out;
}

}  // namespace

TEST(ShortLinks, RecognisesListedHostsAndTheirWwwFormOnly) {
    const std::pair<const char*, bool> links[] = {
        {"https://bit.ly/abc", true},        {"http://www.bit.ly/abc", true},
        {"HTTPS://BIT.LY/abc", true},        {"https://t.co/x", true},
        {"https://maps.app.goo.gl/x", true}, {"https://news.bit.ly/abc", false},
        {"https://www.www.bit.ly/a", false}, {"ftp://bit.ly/abc", false},
        {"mailto:a@bit.ly", false},          {"https://notbit.ly/a", false},
        {"https://bit%2Ely/a", true},
    };
    for (auto [link, expected] : links) EXPECT_EQ(ShortLinks::isShortener(url(link)), expected) << link;
    EXPECT_EQ(ShortLinks::hosts().size(), 36u);
    for (const auto& host : ShortLinks::hosts()) EXPECT_THAT(host, Not(StartsWith("www.")));
}

TEST(ShortLinks, ShortTextFitsFortyCharacters) {
    EXPECT_EQ(ShortLinks::shortText(url("https://bit.ly/")), "bit.ly");
    EXPECT_EQ(ShortLinks::shortText(url("https://bit.ly/abc?x=1")), "bit.ly/abc");
    std::string forty = "bit.ly/" + std::string(33, 'a');
    EXPECT_EQ(ShortLinks::shortText(url("https://" + forty)), forty);
    EXPECT_EQ(ShortLinks::shortText(url("https://" + forty + "b")), forty.substr(0, 39) + "\u2026");
    // Characters, not bytes, are counted.
    std::string umlauts = "bit.ly/" + std::string(33 * 2, ' ');
    for (size_t i = 7; i < umlauts.size(); i += 2) umlauts.replace(i, 2, "\xC3\xBC");
    EXPECT_EQ(ShortLinks::shortText(url("https://bit.ly/" + Percent::encode(umlauts.substr(7)))), umlauts);
}

TEST(ShortLinkExpander, FollowsRedirectsBetweenShortLinkServicesOnly) {
    ShortLinkServer server({
        {"bit.ly/chain", {{"status", 301}, {"location", "http://tinyurl.com:{port}/two"}}},
        {"tinyurl.com/two", {{"status", 302}, {"location", "http://t.co:{port}/three"}}},
        {"t.co/three", {{"status", 301}, {"location", "https://example.com/final?a=1"}}},
        {"ow.ly/refuse", {{"status", 301}, {"head", 405}, {"location", "http://example.org/page"}}},
        {"t.ly/a/relative", {{"status", 301}, {"location", "../elsewhere?x=1"}}},
    });
    HTTPShortLinkExpander expander(5, qgtest::patience, server.configuration());

    auto chain = expander.expand(url(server.base("bit.ly") + "/chain"));
    EXPECT_EQ(chain.url.absoluteString(), "https://example.com/final?a=1");
    EXPECT_EQ(texts(chain.hops),
              (std::vector<std::string>{server.base("bit.ly") + "/chain", server.base("tinyurl.com") + "/two",
                                        server.base("t.co") + "/three"}));
    EXPECT_FALSE(chain.failure);

    // HEAD refused, GET answers with the redirect.
    auto refused = expander.expand(url(server.base("ow.ly") + "/refuse"));
    EXPECT_EQ(refused.url.absoluteString(), "http://example.org/page");
    EXPECT_EQ(refused.hops.size(), 1u);
    EXPECT_FALSE(refused.failure);

    // A relative Location is resolved against the short link; the 404 behind it ends the chain.
    auto relative = expander.expand(url(server.base("t.ly") + "/a/relative"));
    EXPECT_EQ(relative.url.absoluteString(), server.base("t.ly") + "/elsewhere?x=1");
    EXPECT_EQ(relative.hops.size(), 2u);
    EXPECT_FALSE(relative.failure);

    std::string agent = " QuillGate link expander";
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"HEAD bit.ly/chain" + agent, "HEAD tinyurl.com/two" + agent,
                                                           "HEAD t.co/three" + agent, "HEAD ow.ly/refuse" + agent,
                                                           "GET ow.ly/refuse" + agent, "HEAD t.ly/a/relative" + agent,
                                                           "HEAD t.ly/elsewhere?x=1" + agent}));
}

TEST(ShortLinkExpander, StopsAtTheHopLimitInARedirectLoop) {
    ShortLinkServer server({
        {"buff.ly/loop", {{"status", 301}, {"location", "http://is.gd:{port}/loop"}}},
        {"is.gd/loop", {{"status", 301}, {"location", "http://buff.ly:{port}/loop"}}},
    });
    HTTPShortLinkExpander expander(5, qgtest::patience, server.configuration());
    auto loop = expander.expand(url(server.base("buff.ly") + "/loop"));
    EXPECT_EQ(loop.hops.size(), 5u);
    EXPECT_EQ(loop.url.absoluteString(), server.base("is.gd") + "/loop");
    EXPECT_FALSE(loop.failure);
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST(ShortLinkExpander, ReportsFailuresAndKeepsTheShortLink) {
    ShortLinkServer server({
        {"rb.gy/plain", {{"status", 200}}},
        {"tinyurl.com/plain", {{"status", 301}, {"location", "http://rb.gy:{port}/plain"}}},
        {"v.gd/slow", {{"status", 301}, {"delay", 600}, {"location", "https://example.com/"}}},  // never in time
        {"cutt.ly/broken", {{"status", 301}, {"location", "http://bl.ink:1/gone"}}},
    });
    auto configuration = server.configuration();
    configuration.resolve.push_back("bl.ink:1:127.0.0.1");  // nothing listens there
    HTTPShortLinkExpander expander(5, qgtest::patience, configuration);

    auto first = url(server.base("rb.gy") + "/plain");
    EXPECT_EQ(expander.expand(first), (ShortLinkExpansion{first, {first}, "HTTP 200, no redirect"}));

    // A 200 further down the chain ends it without a failure.
    auto second = expander.expand(url(server.base("tinyurl.com") + "/plain"));
    EXPECT_EQ(second.url, first);
    EXPECT_EQ(second.hops.size(), 2u);
    EXPECT_FALSE(second.failure);

    auto broken = url(server.base("cutt.ly") + "/broken");
    auto failed = expander.expand(broken);
    EXPECT_EQ(failed.url, broken);
    EXPECT_EQ(failed.hops.size(), 2u);
    ASSERT_TRUE(failed.failure);
    EXPECT_FALSE(failed.failure->empty());

    HTTPShortLinkExpander impatient(5, 200ms, server.configuration());
    auto slow = url(server.base("v.gd") + "/slow");
    EXPECT_EQ(impatient.expand(slow), (ShortLinkExpansion{slow, {}, "timed out"}));
}

TEST(ShortLinkExpander, NeverConnectsToLocalAddressesUnlessAllowed) {
    ShortLinkServer server(nlohmann::json{{"bit.ly/x", {{"status", 301}, {"location", "https://example.com/"}}}});
    auto configuration = server.configuration();
    configuration.allowLocalAddresses = false;
    HTTPShortLinkExpander expander(5, qgtest::patience, configuration);
    auto link = url(server.base("bit.ly") + "/x");
    auto answer = expander.expand(link);
    EXPECT_EQ(answer.url, link);
    EXPECT_TRUE(answer.failure);
    EXPECT_TRUE(server.requests().empty());

    // Not only this machine: every range an automatic lookup never connects to.
    for (const char* address : {"100.64.0.1", "224.0.0.1", "[fe90::1]", "[fec0::1]"}) {
        auto lookup = configuration;
        lookup.resolve = {"bit.ly:" + std::to_string(server.port()) + ":" + address};
        auto refused = HTTPShortLinkExpander(5, qgtest::patience, lookup).expand(link);
        EXPECT_EQ(refused.failure, "The short link's host resolved to a local address.") << address;
    }
}

TEST(ShortLinkExpander, SendsNoCredentialsWrittenIntoTheLink) {
    ShortLinkServer server(nlohmann::json{{"bit.ly/x", {{"status", 301}, {"location", "https://example.com/"}}}});
    HTTPShortLinkExpander expander(5, qgtest::patience, server.configuration());
    auto link = url("http://user:secret@bit.ly:" + std::to_string(server.port()) + "/x");
    EXPECT_EQ(expander.expand(link).url.absoluteString(), "https://example.com/");
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"HEAD bit.ly/x QuillGate link expander"}));
}

TEST(ShortLinkExpander, LeadsOnlyToWebPages) {
    const std::pair<std::string, std::string> destinations[] = {
        {"file:///etc/passwd", "file"},
        {"javascript:alert(document.cookie)", "javascript"},
        {"data:text/html,<script>alert(1)</script>", "data"},
        {"quillgate://import?file=/tmp/x", "quillgate"},
        {"mailto:someone@example.com", "mailto"},
        {"FILE:///etc/shadow", "file"},
    };
    nlohmann::json routes = nlohmann::json::object();
    for (size_t i = 0; i < std::size(destinations); ++i)
        routes["bit.ly/" + std::to_string(i)] = {{"status", 301}, {"location", destinations[i].first}};
    // The same after a hop through another service.
    routes["tinyurl.com/via"] = {{"status", 302}, {"location", "http://bit.ly:{port}/0"}};
    routes["bit.ly/web"] = {{"status", 301}, {"location", "HTTPS://example.com/page"}};
    ShortLinkServer server(routes);
    HTTPShortLinkExpander expander(5, qgtest::patience, server.configuration());

    for (size_t i = 0; i < std::size(destinations); ++i) {
        SCOPED_TRACE(destinations[i].first);
        auto link = url(server.base("bit.ly") + "/" + std::to_string(i));
        EXPECT_EQ(expander.expand(link),
                  (ShortLinkExpansion{
                      link, {link}, "redirects to a " + destinations[i].second + ": link, which is not followed"}));
    }
    auto via = url(server.base("tinyurl.com") + "/via");
    auto twice = expander.expand(via);
    EXPECT_EQ(twice.url, via);
    EXPECT_EQ(twice.hops.size(), 2u);
    EXPECT_EQ(twice.failure, "redirects to a file: link, which is not followed");

    EXPECT_EQ(expander.expand(url(server.base("bit.ly") + "/web")).url.absoluteString(), "HTTPS://example.com/page");
}

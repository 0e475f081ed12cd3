/*
 * Checks how LinkPreparation::prepare chains its steps on a link: unwrapping, short link
 * expansion, rewrite rules and the https upgrade, where all but the rewrites have a switch in the
 * settings. TableExpander takes the place of the network and records what it is asked, so a test
 * can also show that no lookup happened. Trace lines are compared as exact text, because they tell
 * which steps ran and in what order.
 */
#include "LinkPrep/LinkPreparation.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Settings/AppSettings.hpp"
#include "support/Links.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace qg;

namespace {

using qgtest::url;

// Answers from a table; a link it does not know is answered with the link itself.
class TableExpander : public ShortLinkExpanding {
  public:
    // The keys must be spelled as absoluteString() gives the link, since expand() looks up that
    // text.
    explicit TableExpander(std::map<std::string, ShortLinkExpansion> answers) : answers_(std::move(answers)) {}
    ShortLinkExpansion expand(const URL& link) const override {
        // Recorded before the lookup, so that a link without an entry counts as asked too.
        asked.push_back(link.absoluteString());
        auto found = answers_.find(link.absoluteString());
        if (found == answers_.end()) return {link, {link}, "HTTP 404, no redirect"};
        return found->second;
    }
    // Mutable because expand() is const and still has to record its calls.
    mutable std::vector<std::string> asked;

  private:
    std::map<std::string, ShortLinkExpansion> answers_;
};

// The target is encoded so that its own "?" and "&" stay inside the url parameter. The data
// parameter after it must not end up in the unwrapped link.
std::string wrapped(std::string_view target) {
    return "https://eur01.safelinks.protection.outlook.com/?url=" + Percent::encode(target) + "&data=1";
}

AppSettings settings(bool unwrap, bool expand, bool https) {
    AppSettings s;
    s.unwrapRedirects = unwrap;
    s.expandShortLinks = expand;
    s.forceHTTPS = https;
    return s;
}

// A null expander means that short links cannot be looked up. The rule set is empty by default, so
// no rewrite runs unless a test passes rules.
LinkPreparation::Result prepare(std::string_view link, const AppSettings& s, const ShortLinkExpanding* expander,
                                const RuleSet& rules = {}) {
    LinkRequest request{url(link), std::string("com.example.mail"), std::nullopt, {}};
    return LinkPreparation::prepare(request, RoutingContext{}, s, CompiledRuleSet(rules), expander);
}

// The host pattern "*" lets the rule apply to links of every host, so the rewrite alone decides
// whether something changes. The name appears in the trace line.
Rule rewriteRule(std::string name, URLRewrite rewrite) {
    return Rule(name, name, true, Matcher::host("*"), RuleAction(RuleActionKind::rewrite(std::move(rewrite))));
}

}  // namespace

TEST(LinkPreparation, WithEverythingOffTheLinkPassesUnchanged) {
    TableExpander expander({});
    // A wrapped short link would set off both unwrapping and expansion, so the unchanged link and
    // the empty list of lookups show that the switches are obeyed.
    auto link = wrapped("https://bit.ly/abc");
    auto result = prepare(link, settings(false, false, false), &expander);
    EXPECT_EQ(result, (LinkPreparation::Result{url(link), std::nullopt, {}}));
    EXPECT_TRUE(expander.asked.empty());
}

TEST(LinkPreparation, UnwrapsExpandsAndUpgradesInOrder) {
    auto shortLink = url("https://bit.ly/abc");
    auto page = url("http://news.example/story?id=7");
    // The answer holds the final link, the links requested on the way and an optional problem. The
    // trace counts the middle list, hence 2 request(s) below.
    TableExpander expander({{shortLink.absoluteString(), {page, {shortLink, url("https://t.co/x")}, std::nullopt}}});

    auto result = prepare(wrapped("https://bit.ly/abc"), settings(true, true, true), &expander);
    EXPECT_EQ(result.url.absoluteString(), "https://news.example/story?id=7");
    EXPECT_EQ(result.expandedFrom, shortLink);
    EXPECT_EQ(result.trace, (std::vector<std::string>{
                                "[unwrap] Safe Links: https://bit.ly/abc",
                                "[expand] https://bit.ly/abc \u2192 http://news.example/story?id=7 (2 request(s))",
                                "[https] upgraded to https://news.example/story?id=7"}));
}

TEST(LinkPreparation, UnwrapsWhatAnExpansionLeadsToButExpandsOnlyOnce) {
    auto first = url("https://bit.ly/one");
    // Google around Safe Links around a second short link. Unwrapping runs again after the
    // expansion and removes both layers, but t.co/two must come out as it is.
    auto inner = "https://www.google.com/url?q=" + Percent::encode(wrapped("https://t.co/two"));
    TableExpander expander({{first.absoluteString(), {url(inner), {first}, std::nullopt}}});

    auto result = prepare(first.absoluteString(), settings(true, true, false), &expander);
    EXPECT_EQ(result.url.absoluteString(), "https://t.co/two");
    EXPECT_EQ(result.expandedFrom, first);
    EXPECT_EQ(result.trace, (std::vector<std::string>{"[expand] https://bit.ly/one \u2192 " + inner + " (1 request(s))",
                                                      "[unwrap] Google \u2192 Safe Links: https://t.co/two"}));
    EXPECT_EQ(expander.asked, (std::vector<std::string>{"https://bit.ly/one"}));
}

TEST(LinkPreparation, AFailedExpansionRoutesTheShortLink) {
    auto link = url("https://bit.ly/abc");
    struct Case {
        ShortLinkExpansion answer;
        std::string line;
    };
    // In each case the answer's link is still the one asked for, which counts as not expanded
    // however many requests were made. The problem text goes into the trace line; the last case
    // has none, and the line then says "no redirect".
    const Case cases[] = {
        {{link, {}, "timed out"}, "[expand] https://bit.ly/abc not expanded: timed out; routing the short link"},
        {{link, {link}, "HTTP 200, no redirect"},
         "[expand] https://bit.ly/abc not expanded: HTTP 200, no redirect; routing the short link"},
        {{link, {link, url("https://t.co/x")}, "Could not resolve host: t.co"},
         "[expand] https://bit.ly/abc not expanded: Could not resolve host: t.co; routing the short link"},
        {{link, {link}, std::nullopt}, "[expand] https://bit.ly/abc not expanded: no redirect; routing the short link"},
    };
    for (const auto& c : cases) {
        TableExpander expander({{link.absoluteString(), c.answer}});
        auto result = prepare(link.absoluteString(), settings(true, true, true), &expander);
        // expandedFrom stays empty, and the trace has this one line although all switches are on:
        // the short link is no wrapper and is https already.
        EXPECT_EQ(result, (LinkPreparation::Result{link, std::nullopt, {c.line}}));
    }
}

TEST(LinkPreparation, WithoutAnExpanderOnlyNotesTheShortLink) {
    // The note needs both the expansion switch and a short link; the two checks after this one
    // take away one of them each.
    EXPECT_EQ(prepare("https://bit.ly/abc", settings(true, true, false), nullptr).trace,
              (std::vector<std::string>{"[expand] short link not expanded here (no network)"}));
    EXPECT_TRUE(prepare("https://bit.ly/abc", settings(true, false, false), nullptr).trace.empty());
    EXPECT_TRUE(prepare("https://example.com/", settings(true, true, false), nullptr).trace.empty());
}

TEST(LinkPreparation, RewritesComeAfterUnwrappingAndBeforeTheUpgrade) {
    RuleSet rules({rewriteRule("plain", URLRewrite::regex("^https://www\\.example\\.com", "http://example.org")),
                   rewriteRule("wrap", URLRewrite::stripPrefix("http://example.org/go/"))});

    // Rewrites run with every switch off.
    auto off = prepare("https://www.example.com/a", settings(false, false, false), nullptr, rules);
    EXPECT_EQ(off.url.absoluteString(), "http://example.org/a");
    EXPECT_EQ(off.trace,
              (std::vector<std::string>{
                  "[rewrite] rule \u201Cplain\u201D: https://www.example.com/a \u2192 http://example.org/a"}));

    // The upgrade sees the rewritten link.
    auto upgraded = prepare(wrapped("https://www.example.com/a"), settings(true, true, true), nullptr, rules);
    EXPECT_EQ(upgraded.url.absoluteString(), "https://example.org/a");
    // One line each for unwrapping, the "plain" rewrite and the upgrade. The "wrap" rule adds
    // none, as the path does not start with /go/.
    EXPECT_EQ(upgraded.trace.size(), 3u);
    EXPECT_EQ(upgraded.trace.back(), "[https] upgraded to https://example.org/a");

    // A rewrite that produces a wrapper or a short link leaves it in the result.
    auto produced = prepare("https://www.example.com/go/" + Percent::encode(wrapped("https://bit.ly/x")),
                            settings(true, true, false), nullptr, rules);
    // Both rules apply here: the host is changed, then the prefix is stripped and the encoded rest
    // comes out as a decoded link. Unwrapping and expansion run before the rewrites and are not
    // repeated, so the wrapper stays although both switches are on.
    EXPECT_EQ(produced.url.absoluteString(), wrapped("https://bit.ly/x"));
    EXPECT_FALSE(produced.expandedFrom);
}

TEST(LinkPreparation, LinksThatKeepTheirSchemeGetNoHttpsLine) {
    // One link for each reason to keep the scheme: it is https already, the host is local, or the
    // host is an exception.
    for (const char* link : {"https://example.com/", "http://printer.local/", "http://kept.example/"}) {
        auto s = settings(true, true, true);
        s.forceHTTPSExceptions = {"kept.example"};
        EXPECT_TRUE(prepare(link, s, nullptr).trace.empty()) << link;
    }
}

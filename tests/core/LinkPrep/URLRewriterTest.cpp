#include "LinkPrep/URLRewriter.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Rules/URLRewrite.hpp"
#include "support/Links.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace std::chrono_literals;

namespace {

using qgtest::url;

std::optional<std::string> applied(const URLRewrite& rewrite, std::string_view link) {
    auto result = rewrite.apply(url(link));
    if (!result) return std::nullopt;
    return result->absoluteString();
}

Rule rewriteRule(std::string name, Matcher match, URLRewrite rewrite) {
    return Rule(name, name, true, std::move(match), RuleAction(RuleActionKind::rewrite(std::move(rewrite))));
}

}  // namespace

TEST(URLRewriteApply, AppliesEachKind) {
    struct Case {
        URLRewrite rewrite;
        std::string link;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {URLRewrite::host(" Old.Reddit.com\t"), "https://www.reddit.com/r/x?a=1#f", "https://old.reddit.com/r/x?a=1#f"},
        {URLRewrite::host("www.reddit.com"), "https://www.reddit.com/r/x", std::nullopt},  // unchanged
        {URLRewrite::host("a.example"), "mailto:someone@example.com", std::nullopt},       // no host
        {URLRewrite::host("  "), "https://example.com/", std::nullopt},
        {URLRewrite::regex("TWITTER\\.COM/(\\w+)", "nitter.example/$1"), "https://twitter.com/user/status/1",
         "https://nitter.example/user/status/1"},
        {URLRewrite::regex("\\?utm_[^#]*", ""), "https://example.com/a?utm_source=x#top", "https://example.com/a#top"},
        {URLRewrite::regex("\\.", "\\$"), "https://a.b/", "https://a$b/"},  // a backslash takes the next character
        {URLRewrite::regex("nomatch", "x"), "https://example.com/", std::nullopt},
        {URLRewrite::regex("^https://", ""), "https://example.com/", std::nullopt},  // no scheme left
        {URLRewrite::regex("(", "x"), "https://example.com/", std::nullopt},
        {URLRewrite::regex("(a+)+$", "x"), "https://example.com/?" + std::string(40, 'a') + "!", std::nullopt},
        {URLRewrite::stripPrefix("HTTPS://proxy.example/?u="), "https://proxy.example/?u=https://example.com/x",
         "https://example.com/x"},
        // Only the decoded rest has a scheme.
        {URLRewrite::stripPrefix("https://proxy.example/go/"), "https://proxy.example/go/https%3A%2F%2Fexample.com%2Fx",
         "https://example.com/x"},
        {URLRewrite::stripPrefix("https://other.example/"), "https://proxy.example/go/x", std::nullopt},
        {URLRewrite::stripPrefix("https://proxy.example/"), "https://proxy.example/no-scheme", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(applied(c.rewrite, c.link), c.expected) << c.rewrite.summary() << " on " << c.link;
    }
}

TEST(URLRewriteApply, Summaries) {
    EXPECT_EQ(URLRewrite::host("a.example").summary(), "rewrite host to a.example");
    EXPECT_EQ(URLRewrite::regex("x", "y").summary(), "rewrite x \u2192 y");
    EXPECT_EQ(URLRewrite::stripPrefix("p").summary(), "remove prefix p");
}

TEST(URLRewriter, AppliesEveryActiveMatchingRuleInOrder) {
    auto now = Timestamp{} + 1000h;
    RoutingContext context;
    context.now = now;
    auto expiring = rewriteRule("expires now", Matcher::host("*"), URLRewrite::host("never.example"));
    expiring.expiresAt = now;
    auto disabled = rewriteRule("disabled", Matcher::host("*"), URLRewrite::host("never.example"));
    disabled.enabled = false;
    RuleSet rules({
        rewriteRule("to mobile", Matcher::host("example.com"), URLRewrite::host("m.example.com")),
        disabled,
        expiring,
        Rule("opener", "opener", true, Matcher::host("m.example.com"),
             RuleAction(RuleActionKind::open(BrowserTarget{"org.mozilla.firefox"}))),
        // Sees the first rule's result.
        rewriteRule("path", Matcher::host("m.example.com"), URLRewrite::regex("/a$", "/b")),
        // No longer matches after the first rewrite.
        rewriteRule("stale", Matcher::host("example.com"), URLRewrite::host("stale.example")),
        // A pattern that does not compile rewrites nothing.
        rewriteRule("broken", Matcher::host("*"), URLRewrite::regex("(", "x")),
    });
    LinkRequest request{url("https://example.com/a"), std::nullopt, std::nullopt, {}};

    auto result = URLRewriter::apply(CompiledRuleSet(rules), request, context);
    EXPECT_EQ(result.url.absoluteString(), "https://m.example.com/b");
    EXPECT_EQ(result.steps, (std::vector<std::string>{
                                "rule \u201Cto mobile\u201D: https://example.com/a \u2192 https://m.example.com/a",
                                "rule \u201Cpath\u201D: https://m.example.com/a \u2192 https://m.example.com/b"}));

    auto untouched = URLRewriter::apply(CompiledRuleSet(RuleSet{}), request, context);
    EXPECT_EQ(untouched.url, request.url);
    EXPECT_TRUE(untouched.steps.empty());
}

/*
 * Turns a link and a scope (regex pattern, app window, page, host or domain) into a matcher, a
 * description and a named rule, then adds such a rule to a set. Matchers are compared as values,
 * and several also go through RuleEvaluator::matches, which shows that an authored condition
 * catches the link it came from. The shared public suffix list decides where a domain begins. One
 * fixed instant serves as the clock, so expiry results do not depend on when the tests run.
 */
#include "Model/UUID.hpp"
#include "Rules/RuleAuthoring.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "support/Links.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace std::chrono_literals;

namespace {

const Timestamp now = Time::fromReferenceSeconds(800000000.0);
const PublicSuffixList& psl() { return PublicSuffixList::shared(); }
using qgtest::url;

// Evaluates one matcher with no rule set around it. The three collections in the context stay
// empty, so a match can rest only on the link, the app, the window title and the clock.
bool matchesLink(const Matcher& m, const std::string& link, std::optional<std::string> app = {},
                 std::optional<std::string> window = {}) {
    return RuleEvaluator::matches(m, {url(link), std::move(app), std::move(window), now},
                                  {{}, {}, {}, now, Calendar{"UTC"}});
}

}  // namespace

TEST(RuleAuthoring, EscapingAndValidity) {
    EXPECT_EQ(RuleAuthoring::escapeRegex(R"(a.b*c(d)[e]{f}|g?h+i^j$k\l - /:)"),
              R"(a\.b\*c\(d\)\[e\]\{f\}\|g\?h\+i\^j\$k\\l - /:)");
    // The empty pattern is refused although regex engines accept it, because it would match any
    // link.
    EXPECT_FALSE(RuleAuthoring::isValidRegex(""));
    EXPECT_FALSE(RuleAuthoring::isValidRegex("(a"));
    EXPECT_TRUE(RuleAuthoring::isValidRegex("a+"));
}

TEST(RuleAuthoring, PagePattern) {
    // In the first entry the host is lowercased and its dots escaped, port 8443 stays, and ?q=1 is
    // dropped. The slash before it becomes the optional /?, and the tail (?:[?#].*)? admits any
    // query or fragment. http and https share https?, while ftp keeps its own scheme. The two
    // closing slashes of /a/b// collapse into one optional slash. The encoded é is offered in both
    // spellings, and a link without a host gives no pattern.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://A.B.C:8443/x.y/?q=1", R"(^https?://a\.b\.c:8443/x\.y/?(?:[?#].*)?$)"},
        {"http://example.com/", R"(^https?://example\.com/?(?:[?#].*)?$)"},
        {"https://example.com/a/b//#top", R"(^https?://example\.com/a/b/?(?:[?#].*)?$)"},
        {"FTP://files.example/pub", R"(^ftp://files\.example/pub/?(?:[?#].*)?$)"},
        {"https://example.com/caf%C3%A9", R"(^https?://example\.com(?:/caf%C3%A9|/café)/?(?:[?#].*)?$)"},
        {"mailto:someone@example.com", std::nullopt},
        {"file:///tmp/a", std::nullopt},
    };
    for (const auto& [link, pattern] : cases) EXPECT_EQ(RuleAuthoring::pageRegex(url(link)), pattern) << link;

    // The page rule matches its own link again, whatever the path holds.
    for (const std::string link : {"https://example.com/caf%C3%A9/menu%20card?x=1", "https://example.com/a%2Fb",
                                   "https://[::1]:8080/x", "https://Example.com/A+B(1)/"}) {
        auto m = RuleAuthoring::matcher(RememberScope::page(), url(link), psl());
        ASSERT_TRUE(m) << link;
        EXPECT_TRUE(matchesLink(*m, link)) << link;
    }
    // After the optional slash only ?, # or the end may follow. So /docs without its slash
    // matches, /docs/more fails on the leftover segment, and example.com.evil fails because .evil
    // stands where the path has to begin.
    auto m = *RuleAuthoring::matcher(RememberScope::page(), url("https://example.com/docs/"), psl());
    EXPECT_TRUE(matchesLink(m, "http://example.com/docs"));
    EXPECT_TRUE(matchesLink(m, "https://example.com/docs/#part?x"));
    EXPECT_FALSE(matchesLink(m, "https://example.com/docs/more"));
    EXPECT_FALSE(matchesLink(m, "https://example.com.evil/docs"));
}

TEST(RuleAuthoring, ScopesMakeMatchersDescriptionsAndNames) {
    const BrowserTarget firefox{"org.mozilla.firefox", "work", std::nullopt, true};
    // Mixed case shows what is folded: the host is lowercased, but the path keeps the capital in
    // /Guide. As co.uk is a public suffix, the domain has to be example.co.uk; keeping just two
    // labels would cover unrelated sites.
    const auto link = url("https://Docs.Example.co.uk/Guide/?utm=1");
    // Of this title only the middle part identifies the scope. Acme becomes the label, and the
    // pattern must also fit other channels, as tried below with "random - Acme - 3 new items -
    // Slack".
    auto slack = AppWindowScope::fromSourceWindow("com.tinyspeck.slackmacgap", "Slack", "general - Acme - Slack");
    ASSERT_TRUE(slack);
    struct Case {
        RememberScope scope;
        std::optional<Matcher> matcher;
        std::string name;
    };
    const std::vector<Case> cases = {
        {RememberScope::pattern(R"(^https://docs\.)"), Matcher::urlRegex(R"(^https://docs\.)"),
         R"(Always open URLs matching ^https://docs\. in Firefox — Work)"},
        {RememberScope::appWindow(*slack),
         Matcher::all({Matcher::sourceApp("com.tinyspeck.slackmacgap"), Matcher::sourceWindow(slack->pattern)}),
         "Links from Slack · Acme → Firefox — Work"},
        {RememberScope::page(), Matcher::urlRegex(R"(^https?://docs\.example\.co\.uk/Guide/?(?:[?#].*)?$)"),
         "Always open docs.example.co.uk/Guide (any parameters) in Firefox — Work"},
        {RememberScope::host(), Matcher::host("docs.example.co.uk"),
         "Always open docs.example.co.uk in Firefox — Work"},
        {RememberScope::domain(), Matcher::host("*.example.co.uk"), "Always open example.co.uk in Firefox — Work"},
    };
    for (const auto& c : cases) {
        // The expiry is passed here without the duration text, which is the last argument. The
        // names still say "Always open", so the wording follows that text and not the expiry.
        auto rule = RuleAuthoring::remember(c.scope, link, firefox, "Firefox — Work", now + 3600s, psl());
        ASSERT_TRUE(rule) << c.name;
        EXPECT_EQ(rule->match, c.matcher) << c.name;
        EXPECT_EQ(rule->name, c.name);
        EXPECT_TRUE(rule->enabled);
        EXPECT_EQ(rule->action, RuleAction(RuleActionKind::open(firefox), false));
        EXPECT_EQ(rule->expiresAt, now + 3600s);
        ASSERT_TRUE(UUID::parse(rule->id));
        EXPECT_EQ(UUID::parse(rule->id)->text(), rule->id);
    }
    // A rule that ends says for how long.
    EXPECT_EQ(
        RuleAuthoring::remember(RememberScope::host(), link, firefox, "Firefox — Work", now + 3600s, psl(), "1 hour")
            ->name,
        "For 1 hour, open docs.example.co.uk in Firefox — Work");
    EXPECT_EQ(RuleAuthoring::remember(RememberScope::appWindow(*slack), link, firefox, "Firefox — Work", now + 3600s,
                                      psl(), "1 hour")
                  ->name,
              "For 1 hour, links from Slack · Acme → Firefox — Work");
    EXPECT_TRUE(matchesLink(*RuleAuthoring::matcher(RememberScope::appWindow(*slack), link, psl()),
                            "https://x.example/", "com.tinyspeck.slackmacgap", "random - Acme - 3 new items - Slack"));
    EXPECT_EQ(RuleAuthoring::describe(RememberScope::appWindow(*slack), link, psl()), "links from Slack · Acme");

    // Without a label the target's description names it.
    EXPECT_EQ(
        RuleAuthoring::remember(RememberScope::host(), link, BrowserTarget{"b"}, std::nullopt, std::nullopt, psl())
            ->name,
        "Always open docs.example.co.uk in b");
    // Without a registrable domain the host stands for the domain.
    EXPECT_EQ(RuleAuthoring::matcher(RememberScope::domain(), url("http://localhost:8080/"), psl()),
              Matcher::host("*.localhost"));
    // A host in ASCII form under an international suffix covers its own domain only.
    auto company =
        *RuleAuthoring::matcher(RememberScope::domain(), url("https://shop.xn--85x722f.xn--55qx5d.cn/item"), psl());
    // The public suffix here is xn--55qx5d.cn, and the domain is one label more. If only cn were
    // recognised, the rule would become *.xn--55qx5d.cn and would also catch the bank link below.
    EXPECT_EQ(company, Matcher::host("*.xn--85x722f.xn--55qx5d.cn"));
    EXPECT_FALSE(matchesLink(company, "https://bank.xn--vuq861b.xn--55qx5d.cn/login"));
    // An international name is remembered in its ASCII form whichever spelling the link has,
    // and named in both.
    for (const char* spelled : {"https://mail.пример.рф/b", "https://mail.xn--e1afmkfd.xn--p1ai/b"}) {
        SCOPED_TRACE(spelled);
        const auto idn = url(spelled);
        EXPECT_EQ(RuleAuthoring::matcher(RememberScope::domain(), idn, psl()),
                  Matcher::host("*.xn--e1afmkfd.xn--p1ai"));
        EXPECT_EQ(RuleAuthoring::matcher(RememberScope::host(), idn, psl()),
                  Matcher::host("mail.xn--e1afmkfd.xn--p1ai"));
        EXPECT_EQ(
            RuleAuthoring::remember(RememberScope::domain(), idn, BrowserTarget{"b"}, "B", std::nullopt, psl())->name,
            "Always open xn--e1afmkfd.xn--p1ai (пример.рф) in B");
        EXPECT_EQ(RuleAuthoring::describe(RememberScope::page(), idn, psl()),
                  "mail.xn--e1afmkfd.xn--p1ai/b (mail.пример.рф) (any parameters)");
        EXPECT_EQ(RuleAuthoring::alwaysOpen(idn, BrowserTarget{"b"}, "B", psl())->match,
                  Matcher::host("*.xn--e1afmkfd.xn--p1ai"));
    }
}

TEST(RuleAuthoring, ScopesThatCannotCoverTheLink) {
    const auto noHost = url("mailto:someone@example.com");
    for (const auto& scope : {RememberScope::page(), RememberScope::host(), RememberScope::domain()}) {
        EXPECT_EQ(RuleAuthoring::matcher(scope, noHost, psl()), std::nullopt);
        EXPECT_EQ(RuleAuthoring::remember(scope, noHost, BrowserTarget{"b"}, std::nullopt, std::nullopt, psl()),
                  std::nullopt);
    }
    // This link has a host, so the refusals come from the scopes alone: an empty or uncompilable
    // pattern, or an empty application id. The id is checked separately, since the first window
    // scope has the valid pattern ^x$.
    const auto link = url("https://example.com/");
    for (const auto& scope : {RememberScope::pattern(""), RememberScope::pattern("(unclosed"),
                              RememberScope::appWindow(AppWindowScope("", "App", "^x$", "x")),
                              RememberScope::appWindow(AppWindowScope("app", "App", "", "x")),
                              RememberScope::appWindow(AppWindowScope("app", "App", "[", "x"))})
        EXPECT_EQ(RuleAuthoring::remember(scope, link, BrowserTarget{"b"}, std::nullopt, std::nullopt, psl()),
                  std::nullopt);
    // The description of a window scope does not look at the application.
    EXPECT_EQ(RuleAuthoring::describe(RememberScope::appWindow(AppWindowScope("", "App", "^x$", "x")), link, psl()),
              "links from App · x");
    EXPECT_EQ(RuleAuthoring::describe(RememberScope::pattern(" a"), link, psl()), "URLs matching  a");

    EXPECT_FALSE(AppWindowScope::fromSourceWindow(std::nullopt, "App", "Title"));
    EXPECT_FALSE(AppWindowScope::fromSourceWindow("", "App", "Title"));
    EXPECT_FALSE(AppWindowScope::fromSourceWindow("app", "App", std::nullopt));
    EXPECT_FALSE(AppWindowScope::fromSourceWindow("app", "App", " \n"));
    // Surrounding blanks are removed before the title is anchored with ^ and $, so a longer title
    // that merely contains "Title" does not match.
    EXPECT_EQ(AppWindowScope::fromSourceWindow("app", "App", " Title "),
              AppWindowScope("app", "App", "^Title$", "Title"));
}

TEST(RuleAuthoring, AlwaysOpenAndRuleDomain) {
    auto rule =
        RuleAuthoring::alwaysOpen(url("https://a.b.example.com/x"), BrowserTarget{"b", "p"}, std::nullopt, psl());
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->match, Matcher::host("*.example.com"));
    EXPECT_EQ(rule->name, "Always open example.com in b / p");
    EXPECT_EQ(rule->expiresAt, std::nullopt);
    EXPECT_EQ(RuleAuthoring::ruleDomain(url("https://WWW.Example.COM/"), psl()), "example.com");
    EXPECT_EQ(RuleAuthoring::ruleDomain(url("http://192.168.1.4/"), psl()), "192.168.1.4");
    EXPECT_EQ(RuleAuthoring::ruleDomain(url("mailto:x@example.com"), psl()), std::nullopt);
    EXPECT_EQ(RuleAuthoring::alwaysOpen(url("mailto:x@example.com"), BrowserTarget{"b"}, std::nullopt, psl()),
              std::nullopt);
}

TEST(RuleAuthoring, AddingDropsExpiredAndSameConditionRules) {
    auto make = [](std::string id, Matcher m, std::optional<Timestamp> expires = {}) {
        return Rule(std::move(id), "r", true, std::move(m), RuleAction(RuleActionKind::ignore()), expires);
    };
    // An expiry equal to now already counts as over, so "expired" goes while "later", one second
    // further on, stays. "disabled" has no expiry and a different condition, and being switched
    // off is no reason to drop it.
    RuleSet set({make("old-same", Matcher::host("*.example.com")), make("expired", Matcher::host("a.example"), now),
                 make("later", Matcher::host("b.example"), now + 1s), make("disabled", Matcher::host("c.example"))});
    set.rules[3].enabled = false;
    set.version = 7;
    // The new rule goes to the front, because among matching rules the earlier one decides.
    // "old-same" is dropped for its equal condition, not its id, and the survivors keep their
    // order and the set its version.
    auto added = RuleAuthoring::adding(make("new", Matcher::host("*.example.com")), set, now);
    std::vector<std::string> ids;
    for (const auto& r : added.rules) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "later", "disabled"}));
    EXPECT_EQ(added.version, 7);
}

#include "LinkPrep/HTTPShortLinkExpander.hpp"
#include "Routing/Router.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"
#include "support/RecordingRunner.hpp"
#include "support/ShortLinkServer.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace qg;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A clicked short link: expanded over the network, upgraded, cleaned of its
// tracking parameters, decided by a rule and opened.
TEST(RouterPreparation, ExpandsUpgradesCleansAndOpensATrackedShortLink) {
    qgtest::ShortLinkServer server(nlohmann::json{
        {"bit.ly/story",
         {{"status", 301}, {"location", "http://news.example.org/story?id=7&utm_source=social&utm_medium=post"}}}});
    qgtest::TempDir dir{"qg-router-prep"};

    auto rules = nlohmann::json::parse(R"({"version":1,"rules":[{"id":"R1","name":"News in Firefox","enabled":true,
        "match":{"host":"*.example.org"},"action":{"open":{"browser":"firefox-esr"}}}]})")
                     .get<RuleSet>();
    AppSettings settings;
    settings.forceHTTPS = true;
    settings.stripTracking = true;
    RouterState state{qgtest::linuxBrowsers(), rules, std::make_shared<const SignalIndex>(), settings, {}};
    auto log = std::make_shared<DecisionLog>(dir / "log.json", 30, true);
    auto runner = std::make_shared<qgtest::RecordingRunner>();
    auto expander = std::make_shared<HTTPShortLinkExpander>(5, qgtest::patience, server.configuration());
    Router router(state, log, runner, expander, std::make_shared<RulesStore>(dir / "rules.json", rules));

    std::string shortLink = server.base("bit.ly") + "/story";
    LinkRequest request{*URL::parse(shortLink), std::string("org.example.chat"), std::nullopt,
                        std::chrono::system_clock::now()};
    RoutingContext context{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
    auto result = router.handle(request, context, false, ClickOverride::none());

    ASSERT_TRUE(result.opened());
    EXPECT_EQ(result.opened()->target, RouteTarget::open(BrowserTarget{"firefox-esr"}));
    ASSERT_EQ(runner->plans().size(), 1u);
    EXPECT_EQ(runner->plans()[0].arguments.back(), "https://news.example.org/story?id=7");

    auto entry = log->entry(result.opened()->id);
    ASSERT_TRUE(entry);
    const auto& trace = entry->trace;
    auto expand = std::find(trace.begin(), trace.end(),
                            "[expand] " + shortLink +
                                " \u2192 http://news.example.org/story?id=7&utm_source=social&utm_medium=post"
                                " (1 request(s))");
    auto https = std::find(trace.begin(), trace.end(),
                           "[https] upgraded to https://news.example.org/story?id=7&utm_source=social&utm_medium=post");
    EXPECT_NE(expand, trace.end());
    EXPECT_NE(https, trace.end());
    EXPECT_LT(expand, https);
    EXPECT_EQ(server.requests().size(), 1u);
    log->flush();  // the log's last write ends before the folder goes
}

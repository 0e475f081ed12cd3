/*
 * Checks how a mail link finds its way to a Gmail account or a mail application. `MailRouting`
 * collects accounts from the browser catalog and suggests a target for the recipient's domain.
 * `MailChooser` then takes the link, accounts, applications, remembered routes and preferences,
 * and yields either a target to open at once or a menu. The cases share one small catalog, and the
 * accounts named in the chooser tests point into its Chrome profile.
 */
#include "Mail/MailChooser.hpp"
#include "Mail/MailRouting.hpp"
#include "support/CatalogTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;

namespace {

// The display name is the id plus " name", which is how "Default name" ends up in the menu's
// detail text.
BrowserProfile signedIn(std::string id, std::vector<std::string> accounts) {
    auto p = profile(id, id + " name");
    p.googleAccounts = std::move(accounts);
    return p;
}

BrowserTarget in(std::string browser, std::string profile) { return {browser, profile, std::nullopt, false}; }

// Chrome with two profiles sharing an account, a blocked Brave, and Chromium.
BrowserCatalog catalog() {
    auto blocked = browser("brave", "Brave", BrowserFamily::chromium, "/usr/bin/brave",
                           {signedIn("Default", {"hidden@gmail.com"})});
    blocked.dataBlocked = true;
    return BrowserCatalog({
        browser("google-chrome", "Chrome", BrowserFamily::chromium, "/usr/bin/chrome",
                {signedIn("Default", {"Me@Gmail.com", "team@work.example"}),
                 signedIn("Profile 1", {"me@gmail.com", "other@work.example"})}),
        blocked,
        browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                {signedIn("Default", {"x@sub.work.example"})}),
    });
}

MailtoLink to(std::string address) { return MailtoLink{{std::move(address)}, {}, {}, std::nullopt, std::nullopt}; }

}  // namespace

TEST(MailRouting, AccountsOncePerAddressAtTheirFirstProfile) {
    auto accounts = MailRouting::accounts(catalog());
    EXPECT_THAT(accounts, ElementsAre(MailAccount{"Me@Gmail.com", in("google-chrome", "Default")},
                                      MailAccount{"team@work.example", in("google-chrome", "Default")},
                                      MailAccount{"other@work.example", in("google-chrome", "Profile 1")},
                                      MailAccount{"x@sub.work.example", in("chromium", "Default")}));
    // When the catalog works at browser level only, there are no profiles to take accounts from,
    // so the list is empty.
    auto levelOnly = catalog();
    levelOnly.browserLevelOnly = true;
    EXPECT_TRUE(MailRouting::accounts(levelOnly).empty());

    // Another source of accounts takes the catalog's place.
    auto fed = MailRouting::accounts(catalog(), [](const BrowserTarget& t, const BrowserProfile&) {
        // Returns accounts for Chromium alone, so any address from the catalog itself in the
        // result would show that the two sources were mixed.
        return t.browser == "chromium" ? std::vector<std::string>{"fed@index.example"} : std::vector<std::string>{};
    });
    EXPECT_THAT(fed, ElementsAre(MailAccount{"fed@index.example", in("chromium", "Default")}));
}

TEST(MailRouting, Suggestion) {
    const auto accounts = MailRouting::accounts(catalog());
    // The application here is in no list, because `suggestion` does not check that a remembered
    // target can still be used; that is left to `MailChooser::decide`.
    const MailRoutes remembered{{"home.example", MailTarget::app("gone.app")}};
    struct Case {
        MailtoLink link;
        std::optional<MailTarget> suggested;
    };
    const std::vector<Case> cases{
        {to("friend@WORK.example"), MailTarget::gmail("team@work.example", "google-chrome", "Default")},
        {to("a@home.example"), MailTarget::app("gone.app")},  // remembered, usable or not
        {to("a@deeper.sub.work.example"), std::nullopt},      // no account at exactly that domain
        {to("a@gmail.com"), MailTarget::gmail("Me@Gmail.com", "google-chrome", "Default")},
        {to("nobody"), std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MailRouting::suggestion(c.link, accounts, remembered), c.suggested);
}

namespace {

MailChooser::Inputs inputs(MailtoLink link) {
    MailChooser::Inputs in;
    in.link = std::move(link);
    // Any id but "removed" counts as installed, including ones missing from `mailApps`. The
    // "gedit" case depends on that difference.
    in.hasApp = [](const std::string& id) { return id != "removed"; };
    return in;
}

const std::vector<SchemeApps::App> twoApps{{"thunderbird", "Thunderbird"}, {"evolution", "Evolution"}};
const MailAccount work{"team@work.example", in("google-chrome", "Default")};

}  // namespace

TEST(MailChooser, DecisionChain) {
    // Spelled with other capitals than the account in `work`, so the route is usable only if
    // addresses are matched without case.
    const auto gmailWork = MailTarget::gmail("Team@Work.example", "google-chrome", "Default");
    struct Case {
        std::string name;
        std::function<void(MailChooser::Inputs&)> setUp;
        std::optional<MailTarget> opened;  // nothing: the menu
    };
    // The order of precedence: a remembered route for the domain comes first, and if it can't be
    // used the menu opens instead of falling through to the fixed application. That application
    // must still be in `mailApps`, so "gedit" does not open although `hasApp` accepts it, but it
    // need not be among the offered ones. Holding Alt brings up the menu unless a single
    // application is the whole choice. A single account, by contrast, still gets the menu.
    const std::vector<Case> cases{
        {"usable route opens", [&](auto& in) { in.remembered["work.example"] = gmailWork; }, gmailWork},
        {"Alt asks although",
         [&](auto& in) {
             in.remembered["work.example"] = gmailWork;
             in.optionHeld = true;
         },
         std::nullopt},
        {"route of a signed-out account",
         [&](auto& in) { in.remembered["work.example"] = MailTarget::gmail("old@work.example", "x", "y"); },
         std::nullopt},
        {"route to a removed app", [&](auto& in) { in.remembered["work.example"] = MailTarget::app("removed"); },
         std::nullopt},
        {"always app", [&](auto& in) { in.prefs.always["mailto"] = "evolution"; }, MailTarget::app("evolution")},
        {"always app not offered still opens",
         [&](auto& in) {
             in.prefs.always["mailto"] = "evolution";
             in.prefs.offered["mailto"] = {"thunderbird"};
         },
         MailTarget::app("evolution")},
        {"always app beaten by an unusable route",
         [&](auto& in) {
             in.prefs.always["mailto"] = "evolution";
             in.remembered["work.example"] = MailTarget::app("removed");
         },
         std::nullopt},
        {"always app that handles mailto no more", [&](auto& in) { in.prefs.always["mailto"] = "gedit"; },
         std::nullopt},
        {"only app without accounts, Alt held",
         [&](auto& in) {
             // With no account and one offered application the menu would have a single row, so
             // the held key changes nothing.
             in.accounts.clear();
             in.prefs.offered["mailto"] = {"thunderbird"};
             in.optionHeld = true;
         },
         MailTarget::app("thunderbird")},
        {"one account, no app", [&](auto& in) { in.mailApps.clear(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts afresh for each case, so no change carries over. The recipient's domain is the
        // key under which the cases store their routes.
        auto in = inputs(to("boss@work.example"));
        in.accounts = {work};
        in.mailApps = twoApps;
        // Must run after the defaults are set, since some cases clear the accounts or applications
        // again.
        c.setUp(in);
        auto decision = MailChooser::decide(in, catalog());
        EXPECT_EQ(decision.open, c.opened) << c.name;
        // Exactly one of the two results is set: a target to open or a menu.
        EXPECT_EQ(decision.menu.has_value(), !c.opened.has_value()) << c.name;
    }
}

TEST(MailChooser, Menu) {
    std::vector<MailAccount> accounts;
    // Eight accounts plus `work` use up the nine digit keys, so the first application row is the
    // tenth and shows what happens when they run out.
    for (int i = 0; i < 8; ++i)
        accounts.push_back({"a" + std::to_string(i) + "@gmail.com", in("google-chrome", "Default")});
    accounts.push_back(work);
    auto menu = MailChooser::menu(to("boss@work.example"), accounts, twoApps,
                                  MailTarget::gmail("team@work.example", "google-chrome", "Default"), catalog());
    EXPECT_EQ(menu.header, "Write to boss@work.example");
    ASSERT_EQ(menu.rows.size(), 11u);
    EXPECT_EQ(menu.accountRows, 9u);
    // The browser and profile names in the detail are looked up in the catalog from the account's
    // target, which holds just ids.
    EXPECT_EQ(menu.rows[8].title, "Gmail — team@work.example");
    EXPECT_EQ(menu.rows[8].detail, "Chrome — Default name");
    EXPECT_EQ(menu.rows[8].key, '9');
    EXPECT_EQ(menu.rows[9].key, std::nullopt);  // application rows go on counting
    EXPECT_EQ(menu.rows[9].title, "Thunderbird");
    EXPECT_EQ(menu.rows[9].alternateTitle, "Thunderbird — always for @work.example");
    EXPECT_EQ(menu.rows[9].icon, "thunderbird");
    // A zero-based row index: the suggested Gmail target matches the ninth row, the one for
    // `work`.
    EXPECT_EQ(menu.suggested, 8u);
    EXPECT_EQ(menu.hint, "Hold Ctrl to always use your choice for this domain");

    // Without a recipient there is no address for the header and no domain to remember a choice
    // for, so the hint is missing too.
    auto bare = MailChooser::menu({}, {}, {}, std::nullopt, catalog());
    EXPECT_EQ(bare.header, "Write to …");
    EXPECT_TRUE(bare.rows.empty());
    EXPECT_EQ(bare.hint, std::nullopt);
    // "nobody" has no domain, so the row can't offer the "always for" title.
    auto noDomain = MailChooser::menu(to("nobody"), {work}, {}, std::nullopt, catalog());
    EXPECT_EQ(noDomain.rows.at(0).alternateTitle, std::nullopt);
}

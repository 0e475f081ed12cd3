#include "AppFakes.hpp"
#include "FakeWorkspace.hpp"
#include "TestSupport.hpp"
#include "app/Choosers/DesktopLinkChoosers.hpp"
#include "app/Model/ModelConfig.hpp"
#include "support/Files.hpp"
#include "support/Links.hpp"
#include "support/RecordingRunner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

DesktopEntry entry(const std::string& id, const std::string& name, const std::string& mimeTypes) {
    return *DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/opt/" + id + " %U\n" +
                                    "MimeType=" + mimeTypes + "\n",
                                id, "/apps/" + id + ".desktop");
}

// A data folder, Chromium with one profile signed in to a Google account, a mail
// application and a phone application; menus are answered by the test.
struct ChooserFixture {
    TempDir dir;
    FakeWorkspace desktop;
    RecordingAlerts alerts;
    RecordingNotifier notifier;
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    std::vector<DesktopEntry> applications{
        entry("chromium", "Chromium", "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"),
        entry("mailer", "Mailer", "x-scheme-handler/mailto;"),
        entry("dialer", "Dialer", "x-scheme-handler/tel;"),
    };
    std::vector<ChooserMenuContent> menus;
    ChooserMenuAnswers answers;
    std::string copied;
    std::vector<std::string> logged;  // "STATUS LINK BROWSER/PROFILE | REASON"
    std::unique_ptr<ModelConfig> config;
    std::unique_ptr<DesktopLinkChoosers> choosers;

    ChooserFixture() {
        dir.write(".config/chromium/Local State",
                  R"({"profile": {"info_cache": {"Default": {"name": "Work", "user_name": "Me@Gmail.com"}}}})");
        dir.write(".config/chromium/Default/Preferences", R"({"account_info": [{"email": "Me@Gmail.com"}]})");
        const auto home = dir.path;
        auto handlers = [home, apps = applications] {
            DesktopHandlers handlers;
            handlers.entries = {apps.front()};
            handlers.homes = BrowserHomes(home);
            handlers.isExecutable = [](const std::string&) { return true; };
            return handlers;
        };
        config = std::make_unique<ModelConfig>(QuillgatePaths(dir / "data"), handlers, notifier, alerts);
    }

    int linkTypesShown = 0;
    DesktopLinkChoosers& make() {
        config->load();
        DesktopLinkChoosers::Services services;
        services.applications = [this] { return applications; };
        services.presenter = [this](const ChooserMenuContent& content, ChooserMenuAnswers a) {
            menus.push_back(content);
            answers = std::move(a);
        };
        services.copy = [this](const std::string& text) { copied = text; };
        services.showLinkTypes = [this] { ++linkTypesShown; };
        services.log = [this](const URL& link, DecisionStatus status, const std::optional<BrowserTarget>& target,
                              const std::string& reason) {
            logged.push_back(std::string(DecisionStatuses::text(status)) + " " + link.absoluteString() + " " +
                             (target ? target->browser + "/" + target->profile.value_or("-") : "-") + " | " + reason);
        };
        choosers = std::make_unique<DesktopLinkChoosers>(*config, desktop, alerts, runner, services);
        return *choosers;
    }
    std::vector<std::string> titles(size_t menu) const {
        std::vector<std::string> out;
        for (const auto& row : menus.at(menu).rows) out.push_back(row.title.toStdString());
        return out;
    }
    std::vector<std::vector<std::string>> launches() {
        choosers->waitForLaunches();
        std::vector<std::vector<std::string>> out;
        for (const auto& plan : runner->plans()) {
            std::vector<std::string> line{plan.executable};
            line.insert(line.end(), plan.arguments.begin(), plan.arguments.end());
            out.push_back(line);
        }
        return out;
    }
};

const std::string compose =
    "https://mail.google.com/mail/?authuser=Me@Gmail.com&view=cm&fs=1&tf=1&to=boss@gmail.com"
    "&su=Hi";

}  // namespace

TEST(DesktopLinkChoosers, MailMenuOpensAndRemembersPerDomain) {
    ChooserFixture f;
    auto& choosers = f.make();
    ASSERT_TRUE(choosers.mail(url("mailto:boss@gmail.com?subject=Hi")));
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.menus[0].header.toStdString(), "Write to boss@gmail.com");
    EXPECT_THAT(f.titles(0), ElementsAre("Gmail — Me@Gmail.com", "Mailer"));  // browsers are no mail apps
    EXPECT_EQ(f.menus[0].rows[0].detail.toStdString(), "Chromium — Work");
    EXPECT_EQ(f.menus[0].suggested, 0u);  // the account at the recipient's domain
    EXPECT_EQ(f.menus[0].separatorsBefore, std::vector<size_t>{1});

    f.answers.pick(0, true);  // the remembering alternate
    auto launched = f.launches();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), compose);
    EXPECT_THAT(launched[0], ::testing::Contains("--profile-directory=Default"));
    EXPECT_THAT(readFile(f.dir / "data/mail-routes.json"), HasSubstr("\"gmail.com\""));

    // Remembered: the next link to that domain opens without a menu; Alt asks again.
    choosers.mail(url("mailto:other@GMAIL.com"));
    EXPECT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.launches().size(), 2u);
    f.desktop.held = ModifierKeys::option();
    choosers.mail(url("mailto:other@gmail.com"));
    EXPECT_EQ(f.menus.size(), 2u);
    f.answers.copy();
    EXPECT_EQ(f.copied, "other@gmail.com");
    EXPECT_TRUE(f.alerts.shown.empty());
}

TEST(DesktopLinkChoosers, MailApplicationGetsTheWholeLinkAsOneArgument) {
    ChooserFixture f;
    auto& choosers = f.make();
    const std::string link = "mailto:-x@example.org?cc=--help&subject=-rf%20now&body=a%26b";
    choosers.mail(url(link));
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.menus[0].rows.at(1).alternate->toStdString(), "Mailer — always for @example.org");
    f.answers.pick(1, false);
    EXPECT_THAT(f.launches(), ElementsAre(ElementsAre("/usr/bin/env", "gtk-launch", "mailer", link)));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "data/mail-routes.json"));

    // Without accounts and with one mail application it opens at once, even with Alt held.
    std::filesystem::remove_all(f.dir / ".config/chromium");
    f.desktop.held = ModifierKeys::option();
    f.make().mail(url("mailto:a@b.example"));
    EXPECT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.launches().back().back(), "mailto:a@b.example");

    // Not a mail link: a beep.
    f.choosers->mail(url("tel:1"));
    EXPECT_EQ(f.desktop.beeps, 1);
}

TEST(DesktopLinkChoosers, LinksHandedOverAreLoggedWithWhereTheyWent) {
    ChooserFixture f;
    auto& choosers = f.make();
    choosers.mail(url("mailto:boss@gmail.com?subject=Hi"));
    f.answers.pick(0, false);
    choosers.scheme(url("tel:+4912345"));  // its one program, without a menu
    ASSERT_EQ(f.launches().size(), 2u);
    f.runner->failing = {"/usr/bin/env"};
    choosers.mail(url("mailto:Team%20<team@corp.test>"));
    f.answers.pick(1, false);
    ASSERT_TRUE(waitFor([&] { return f.logged.size() == 3; }));
    EXPECT_THAT(f.logged, ElementsAre("picked mailto:boss@gmail.com?subject=Hi chromium/Default | handed to Gmail — "
                                      "Me@Gmail.com",
                                      "routed tel:+4912345 - | handed to dialer",
                                      "failed mailto:Team%20<team@corp.test> - | /usr/bin/env refused"));
    EXPECT_EQ(f.alerts.shown,
              std::vector<std::string>{"failure: Could not open the email link | /usr/bin/env refused"});
}

// A link no program takes, or whose menu is closed, is in the log all the same.
TEST(DesktopLinkChoosers, LinksNothingTookAreLoggedAndShown) {
    ChooserFixture f;
    auto& choosers = f.make();
    choosers.mail(url("mailto:boss@gmail.com"));
    f.answers.dismissed();
    choosers.scheme(url("magnet:?xt=urn:btih:c12fe1"));

    // No mail program and no Gmail account: the alert offers the address instead of a menu.
    std::filesystem::remove_all(f.dir / ".config/chromium");
    f.applications.erase(f.applications.begin() + 1);
    f.make().mail(url("mailto:Team%20<team@corp.test>?subject=100%25"));
    EXPECT_EQ(f.menus.size(), 1u);
    ASSERT_EQ(f.alerts.offers.size(), 2u);  // the magnet link's offer of Link Types, then the address
    f.alerts.offers[1].run();
    EXPECT_EQ(f.copied, "Team <team@corp.test>");

    const std::string nothing = "No e-mail program is installed, and no browser profile is signed in to Gmail.";
    EXPECT_THAT(f.logged, ElementsAre("cancelled mailto:boss@gmail.com - | closed without a choice",
                                      "failed magnet:?xt=urn:btih:c12fe1 - | No app is set up to open magnet: links.",
                                      "failed mailto:Team%20<team@corp.test>?subject=100%25 - | " + nothing));
    EXPECT_EQ(f.alerts.shown.back(), "failure: Could not open the email link | " + nothing + " [Copy Address]");
    EXPECT_TRUE(f.launches().empty());
}

TEST(DesktopLinkChoosers, BrokenDocumentsAreReportedOnceAndSetAsideBeforeAWrite) {
    ChooserFixture f;
    const std::string broken = R"({"gmail.com": {"app": {}}})";
    f.dir.write("data/mail-routes.json", broken);
    f.dir.write("data/link-types.json", "[1, 2]");
    auto& choosers = f.make();
    EXPECT_THAT(f.config->loadErrors(), ElementsAre(HasSubstr("link-types.json: "), HasSubstr("mail-routes.json: ")));
    const auto told = f.notifier.shown.size();
    choosers.mail(url("mailto:boss@gmail.com"));
    choosers.scheme(url("tel:1"));
    EXPECT_EQ(f.config->loadErrors().size(), 2u);  // listed once, told once
    EXPECT_EQ(f.notifier.shown.size(), told);

    f.answers = {};
    choosers.mail(url("mailto:boss@gmail.com"));
    f.answers.pick(1, true);
    EXPECT_EQ(readFile(f.dir / "data/mail-routes.json.corrupt"), broken);
    EXPECT_THAT(readFile(f.dir / "data/mail-routes.json"), HasSubstr("mailer"));
    ASSERT_FALSE(f.notifier.shown.empty());
    EXPECT_THAT(f.notifier.shown.back(), HasSubstr("set mail-routes.json aside"));
    EXPECT_EQ(f.launches().size(), 2u);  // the phone link, then the mail link
}

TEST(DesktopLinkChoosers, SchemeChooser) {
    ChooserFixture f;
    auto& choosers = f.make();
    // The only application opens at once.
    choosers.scheme(url("tel:+4912345"));
    EXPECT_TRUE(f.menus.empty());
    EXPECT_THAT(f.launches(), ElementsAre(ElementsAre("/usr/bin/env", "gtk-launch", "dialer", "tel:+4912345")));

    // No application at all: a true text, not a launch error, and the way to set one up.
    choosers.scheme(url("magnet:?xt=urn:btih:c12fe1"));
    EXPECT_THAT(f.alerts.shown, ElementsAre("failure: No app can open this link | No app is set up to open magnet: "
                                            "links. [Open Link Types Settings]"));
    f.alerts.offers.back().run();
    EXPECT_EQ(f.linkTypesShown, 1);

    // Two applications: the menu; the remembering alternate makes the choice stick.
    f.applications.push_back(entry("softphone", "Softphone", "x-scheme-handler/tel;"));
    choosers.scheme(url("TEL:+4912345"));
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_THAT(f.titles(0), ElementsAre("Dialer", "Softphone"));
    EXPECT_EQ(f.menus[0].rows[1].alternate->toStdString(), "Softphone — always for tel: links");
    f.answers.pick(1, true);
    EXPECT_THAT(readFile(f.dir / "data/link-types.json"), HasSubstr("\"tel\": \"softphone\""));
    choosers.scheme(url("tel:+4954321"));
    EXPECT_EQ(f.menus.size(), 1u);
    auto launched = f.launches();
    ASSERT_EQ(launched.size(), 3u);
    EXPECT_THAT(launched[1], ElementsAre("/usr/bin/env", "gtk-launch", "softphone", "TEL:+4912345"));
    EXPECT_THAT(launched[2], ElementsAre("/usr/bin/env", "gtk-launch", "softphone", "tel:+4954321"));

    // A failing launch is shown as such.
    f.runner->failure = "gtk-launch: no such application softphone";
    choosers.scheme(url("tel:1"));
    f.choosers->waitForLaunches();
    EXPECT_TRUE(waitFor([&] { return f.alerts.shown.size() == 2; }));
    EXPECT_EQ(f.alerts.shown.back(), "failure: Could not open the link | gtk-launch: no such application softphone");
}

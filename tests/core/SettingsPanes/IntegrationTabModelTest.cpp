/*
 * Exercises the integration settings model against a fake settings host and a fake desktop host,
 * which stand in for the stored settings, the session, the clipboard and the data folder. Most
 * tests build the model first, then change a host field and ask again, so those answers have to be
 * worked out from the hosts on each call. The count of remembered mail domains works differently:
 * it is read from mail-routes.json when shown() runs. Forgetting goes through that same file, and
 * the last tests cover what happens when it cannot be written or parsed.
 */
#include "SettingsPanes/IntegrationTabModel.hpp"

#include "Mail/MailRouting.hpp"

#include "support/CatalogTestSupport.hpp"
#include "support/FakeDesktopHost.hpp"
#include "support/FakeSettingsHost.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;

namespace {

// Points the desktop host at a fresh temporary folder, so a mail-routes.json written through dir
// is the one the model finds. Tests build the model in their own body, after SetUp has set the
// folder.
struct IntegrationTest : ::testing::Test {
    FakeSettingsHost host;
    FakeDesktopHost desktop;
    TempDir dir;
    void SetUp() override { desktop.folder = dir.path; }
};

}  // namespace

TEST_F(IntegrationTest, AlternativeBrowserControlsFollowTheModifierAndAction) {
    // The action control needs just a modifier, while the browser control needs a modifier and the
    // openAlternative action. With commandOption and showPicker the expected pair is therefore
    // true, false.
    struct Case {
        AlternativeModifier modifier;
        AlternativeAction action;
        bool actionEnabled, browserEnabled;
    };
    const std::vector<Case> cases{
        {AlternativeModifier::off, AlternativeAction::openAlternative, false, false},
        {AlternativeModifier::off, AlternativeAction::showPicker, false, false},
        {AlternativeModifier::shiftOption, AlternativeAction::openAlternative, true, true},
        {AlternativeModifier::commandOption, AlternativeAction::showPicker, true, false},
    };
    IntegrationTabModel tab(host, desktop);
    host.settingsValue.alternativeBrowser = BrowserTarget{"chromium"};
    for (const auto& c : cases) {
        host.settingsValue.alternativeModifier = c.modifier;
        host.settingsValue.alternativeAction = c.action;
        EXPECT_EQ(tab.actionEnabled(), c.actionEnabled);
        EXPECT_EQ(tab.browserEnabled(), c.browserEnabled);
        // Disabled controls keep what is stored.
        EXPECT_EQ(host.settingsValue.alternativeBrowser, BrowserTarget{"chromium"});
    }
    // A bound value survives the model applying the change twice.
    SettingBinding<std::optional<BrowserTarget>>(host, &AppSettings::alternativeBrowser)
        .set(BrowserTarget{"firefox-esr", "Work"});
    // A change that moved its value away on the first application would store an emptied target on
    // the second. Comparing the profile as well as the browser id would show that.
    EXPECT_EQ(host.settingsValue.alternativeBrowser, (BrowserTarget{"firefox-esr", "Work"}));
    EXPECT_EQ(IntegrationTabModel::modifierTitle(AlternativeModifier::off), "Off");
    EXPECT_EQ(IntegrationTabModel::modifierTitle(AlternativeModifier::commandOption),
              AlternativeModifiers::keyNames(AlternativeModifier::commandOption));
}

TEST_F(IntegrationTest, BrowserOptionsNameProfilesWithTheirAccounts) {
    auto work = profile("Profile 1", "Work");
    // Covers the three sources of the account part of a title: a list of accounts, joined with
    // commas, a single email, and neither, where the title ends after the profile name.
    work.googleAccounts = {"ana@example.com", "ana.b@example.org"};
    auto home = profile("Default", "Home");
    home.email = "ana@home.example";
    auto plain = profile("Profile 2", "Plain");
    host.catalogValue = BrowserCatalog(
        {browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium", {work, home, plain}),
         browser("surf", "Surf", BrowserFamily::other, "/usr/bin/surf")});
    IntegrationTabModel tab(host, desktop);
    std::vector<std::string> titles;
    // The catalog yields five options: one for no browser, one for each of Chromium's three
    // profiles in catalog order, and one for Surf, which has no profiles and so shows its bare
    // name.
    for (const auto& option : tab.browserOptions()) titles.push_back(option.title);
    EXPECT_THAT(titles,
                ElementsAre("None (show the picker)", "Chromium \u2014 Work \u2014 ana@example.com, ana.b@example.org",
                            "Chromium \u2014 Home \u2014 ana@home.example", "Chromium \u2014 Plain", "Surf"));
    // The first option carries no target, which is how the choice of no alternative browser is
    // stored.
    EXPECT_EQ(tab.browserOptions().front().target, std::nullopt);
    // A browser that is not in the catalog is titled by its id, so a stored target still has a
    // readable name after the browser is gone.
    EXPECT_EQ(tab.targetTitle(BrowserTarget{"gone"}), "gone");
}

TEST_F(IntegrationTest, ClipboardStatusSaysHowCopiesReachUs) {
    struct Case {
        ClipboardReach reach;
        const char* symbol;
        StatusLine::Tone tone;
        const char* says;
    };
    // The three ways that work share symbol and tone, so the text alone tells them apart. It is
    // matched by a fragment, which leaves the rest of the wording free to change.
    for (const auto& c : std::vector<Case>{
             {ClipboardReach::x11, "checkmark.circle.fill", StatusLine::Tone::good, "read copied links"},
             {ClipboardReach::xwayland, "checkmark.circle.fill", StatusLine::Tone::good, "XWayland"},
             {ClipboardReach::clipboardTools, "checkmark.circle.fill", StatusLine::Tone::good, "clipboard tools"},
             {ClipboardReach::none, "lock.fill", StatusLine::Tone::warning, "left as they are"}}) {
        auto line = IntegrationTabModel::clipboardStatus(c.reach);
        EXPECT_EQ(line.symbol, c.symbol);
        EXPECT_EQ(line.tone, c.tone);
        EXPECT_THAT(line.text, ::testing::HasSubstr(c.says));
    }

    // The row is there only while cleaning is on, and follows the session when the tab is shown again.
    desktop.reachValue = ClipboardReach::none;
    // No shown() comes before the first row is checked, so a new model must already know the reach
    // without it.
    IntegrationTabModel tab(host, desktop);
    EXPECT_EQ(tab.clipboardRow(), std::nullopt);
    host.settingsValue.cleanCopiedLinks = true;
    EXPECT_EQ(tab.clipboardRow(), IntegrationTabModel::clipboardStatus(ClipboardReach::none));
    desktop.reachValue = ClipboardReach::clipboardTools;
    tab.shown();
    EXPECT_EQ(tab.clipboardRow(), IntegrationTabModel::clipboardStatus(ClipboardReach::clipboardTools));
}

TEST_F(IntegrationTest, KeysAndTrayNotes) {
    IntegrationTabModel tab(host, desktop);
    EXPECT_EQ(tab.keysNote(), std::nullopt);
    // The session changes after the model was built and without shown(), so the note has to follow
    // the host at the moment of the call.
    desktop.sessionValue = DesktopSession::wayland;
    // Stops the test here if there is no note, because the next line dereferences it.
    ASSERT_TRUE(tab.keysNote());
    EXPECT_NE(tab.keysNote()->find("quillgate --launcher"), std::string::npos);  // what a desktop shortcut can run

    EXPECT_EQ(tab.trayIconWarning(), std::nullopt);
    host.settingsValue.showTrayIcon = false;
    EXPECT_TRUE(tab.trayIconWarning());
}

TEST_F(IntegrationTest, ShownCountsRememberedDomainsAndForgetAllEmptiesThem) {
    // One route of each stored shape, an application and a Gmail account. Each top-level key is
    // one domain, so the count must be 2 whatever the shape.
    dir.write("mail-routes.json",
              R"({"example.com": {"app": {"_0": "thunderbird"}},
                  "example.org": {"gmail": {"account": "a@example.org", "browser": "chromium", "profile": ""}}})");
    IntegrationTabModel tab(host, desktop);
    // Building the model does not read the routes: the count stays at 0 until shown().
    EXPECT_EQ(tab.rememberedMail(), 0);
    tab.shown();
    EXPECT_EQ(desktop.refreshes, 1);
    EXPECT_EQ(tab.rememberedMail(), 2);
    EXPECT_EQ(tab.rememberedText(), "Remembered domains: 2");
    EXPECT_TRUE(tab.canForgetMail());

    tab.forgetAllMail();
    EXPECT_EQ(tab.rememberedMail(), 0);
    EXPECT_FALSE(tab.canForgetMail());
    EXPECT_TRUE(host.failures.empty());
    // Loads the routes again through a separate store, so the check covers what is on disk and not
    // just the count the model holds.
    EXPECT_TRUE(MailRouteStore(dir / "mail-routes.json").load().document.empty());
}

TEST_F(IntegrationTest, ForgetAllThatCannotWriteShowsAnAlertAndKeepsTheCount) {
    // Uses a subfolder, since the test later replaces the data folder and the temporary folder
    // around it must stay usable.
    dir.write("data/mail-routes.json", R"({"example.com": {"app": {"_0": "thunderbird"}}})");
    desktop.folder = dir / "data";
    IntegrationTabModel tab(host, desktop);
    tab.shown();
    // The count must be 1 before the failure, otherwise the same check at the end would not show
    // that it was kept.
    ASSERT_EQ(tab.rememberedMail(), 1);
    // The data folder's place is taken by a file: nothing can be written there.
    std::filesystem::rename(dir / "data", dir / "kept");
    // A plain file where a folder is expected makes the write fail for any user, whereas removed
    // write permission would not stop root.
    dir.write("data", "");
    tab.forgetAllMail();
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].first, "Could not forget the remembered domains");
    EXPECT_FALSE(host.failures[0].second.empty());
    // The count may drop only after the write has succeeded. Here the route still exists, so the
    // button stays enabled for another try.
    EXPECT_EQ(tab.rememberedMail(), 1);
    EXPECT_TRUE(tab.canForgetMail());
}

TEST_F(IntegrationTest, ForgetAllSetsAnUnreadableFileAside) {
    dir.write("mail-routes.json", "not json");
    IntegrationTabModel tab(host, desktop);
    tab.shown();
    EXPECT_EQ(tab.rememberedMail(), 0);
    // Forgetting must do its work even with a count of 0, because an unparsable file counts as no
    // domains. It is handed to the desktop to be set aside, and no alert is raised.
    tab.forgetAllMail();
    ASSERT_EQ(desktop.setAside.size(), 1u);
    EXPECT_EQ(std::get<0>(desktop.setAside[0]), dir / "mail-routes.json");
    EXPECT_TRUE(host.failures.empty());
}

TEST(IntegrationTabModelTest, OffersOnlyTheOpenOptionsThePlatformCarriesOut) {
    std::vector<OpenIn> kinds;
    for (const auto& option : IntegrationTabModel::openInOptions()) kinds.push_back(option.first);
    EXPECT_THAT(kinds, ElementsAre(OpenIn::newTab, OpenIn::newWindow));
    EXPECT_FALSE(IntegrationTabModel::offersBackground());
}

/*
 * Tests the extra routing settings: the exceptions to forced HTTPS, the switches for links that
 * open in applications, and the status of the Focus default. Typed exceptions are parsed into a
 * list, compared with the stored one and saved if they differ. The other two parts are computed
 * from the host's settings on each call, so the tests change those directly and read the result
 * again.
 */
#include "SettingsPanes/RoutingExtrasModel.hpp"

#include "LinkPrep/AppLinks.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/FakeSettingsHost.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(RoutingExtrasModel, ExceptionsFieldParser) {
    struct Case {
        const char* text;
        std::vector<std::string> stored;
    };
    // Text is split at commas, each piece is trimmed, and empty pieces are dropped. The first case
    // yields four pieces, of which two survive, with the wildcard and the capital letter
    // untouched.
    const std::vector<Case> cases{
        {"  intranet.example ,, *.Corp.example ,", {"intranet.example", "*.Corp.example"}},
        {"", {}},
        {" , ,\t,", {}},
        {"a.example,a.example", {"a.example", "a.example"}},       // repeats kept
        {"\u00A0wiki.example\u3000", {"wiki.example"}},            // every space separator trimmed
        {"x.example\n", {"x.example\n"}},                          // line ends are not blanks
        {"host with space.example", {"host with space.example"}},  // nothing further checked
    };
    for (const auto& c : cases) EXPECT_EQ(RoutingExtrasModel::parseExceptions(c.text), c.stored) << c.text;
}

TEST(RoutingExtrasModel, SavesExceptionsOnlyWhenTheListChanges) {
    FakeSettingsHost host;
    RoutingExtrasModel tab(host);
    EXPECT_EQ(tab.exceptionsText(), "");
    EXPECT_FALSE(tab.exceptionsEnabled());

    tab.saveExceptions(" intranet.example ,, Wiki.example,");
    EXPECT_THAT(host.settingsValue.forceHTTPSExceptions, ElementsAre("intranet.example", "Wiki.example"));
    EXPECT_EQ(host.settingsUpdates, 1);
    // The field's text is put together from the stored list, so stray commas and blanks disappear
    // after saving.
    EXPECT_EQ(tab.exceptionsText(), "intranet.example, Wiki.example");

    tab.saveExceptions("intranet.example, Wiki.example");  // the same two names: nothing stored
    // Spacing and a trailing comma differ, but the parsed lists are equal. Comparing the text
    // instead would cause a needless update.
    tab.saveExceptions("intranet.example,Wiki.example,");
    EXPECT_EQ(host.settingsUpdates, 1);

    // Parses to an empty list, which differs from the two stored names and is therefore a real
    // change.
    tab.saveExceptions(" , ");
    EXPECT_THAT(host.settingsValue.forceHTTPSExceptions, IsEmpty());
    EXPECT_EQ(host.settingsUpdates, 2);
}

TEST(RoutingExtrasModel, AppLinkRowsAndOverrideWrites) {
    FakeSettingsHost host;
    RoutingExtrasModel tab(host);
    // Ids and the default are taken from the first entry of the table, so the test does not depend
    // on which values it holds.
    const auto& zoom = AppLinks::all().front();
    // The second desktop id is used below, so the test must stop if there is none.
    ASSERT_GE(zoom.desktopIDs.size(), 2u);

    // Installed under its second desktop id only: that one is the row's application, and
    // the programs that are not installed have no row.
    const std::set<std::string> present{zoom.desktopIDs[1]};
    auto rows = tab.appLinkRows(present);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, zoom.id);
    EXPECT_EQ(rows[0].desktopID, zoom.desktopIDs[1]);
    // No override is stored yet, so the row shows the program's default.
    EXPECT_EQ(rows[0].on, zoom.defaultEnabled);
    EXPECT_TRUE(tab.appLinkRows({}).empty());

    // Off and on again leaves an explicit override equal to the default.
    tab.setAppLink(zoom.id, !zoom.defaultEnabled);
    EXPECT_EQ(tab.appLinkRows(present)[0].on, !zoom.defaultEnabled);
    tab.setAppLink(zoom.id, zoom.defaultEnabled);
    // An override is kept even when it equals the default, so the user's choice would outlast a
    // change of that default.
    EXPECT_EQ(host.settingsValue.appLinkOverrides, (std::map<std::string, bool>{{zoom.id, zoom.defaultEnabled}}));

    // The master switch disables the rows but keeps their states.
    host.settingsValue.appLinks = false;
    EXPECT_FALSE(tab.appLinkRowsEnabled());
    // A row's state ignores the master switch, so turning the switch on again brings back the
    // earlier choices.
    EXPECT_EQ(tab.appLinkRows(present)[0].on, zoom.defaultEnabled);
}

TEST(RoutingExtrasModel, FocusStatusAndClear) {
    FakeSettingsHost host;
    host.catalogValue = linuxBrowsers();
    RoutingExtrasModel tab(host);
    EXPECT_EQ(tab.focusStatus(), std::nullopt);

    // The second value is alwaysUse. While it is false the target is just a suggestion, and
    // setting it to true below changes the caption.
    host.settingsValue.focusDefault = FocusDefault{BrowserTarget{"firefox-esr"}, false};
    auto status = tab.focusStatus();
    ASSERT_TRUE(status);
    // The line shows the browser's name from the catalog, not the stored id.
    EXPECT_EQ(status->line, "A Focus default is set: links open in Firefox ESR");
    EXPECT_EQ(status->caption, "It is suggested first in the picker; signals still open a link when they are sure.");
    host.settingsValue.focusDefault->alwaysUse = true;
    EXPECT_EQ(tab.focusStatus()->caption, "Links no rule claims open there directly.");

    tab.clearFocus();
    EXPECT_EQ(host.settingsValue.focusDefault, std::nullopt);
    EXPECT_EQ(tab.focusStatus(), std::nullopt);
}

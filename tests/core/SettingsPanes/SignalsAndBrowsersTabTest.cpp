/*
 * Checks the browsers and signals tabs against one fake host and a small catalog. The browsers tab
 * merges catalog, target order and hidden targets into a list of rows, and writes moves and
 * visibility back to the settings. The signals tab reports index problems, withheld browser data
 * and whether window titles can be read. Both describe the same index and leave rebuilding it to
 * the host.
 */
#include "SettingsPanes/BrowsersTabModel.hpp"
#include "SettingsPanes/PermissionGuides.hpp"
#include "SettingsPanes/SignalsTabModel.hpp"

#include "support/CatalogTestSupport.hpp"
#include "support/FakeSettingsHost.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Adds what these tabs ask of a host: an index and a window title permission that a test sets
// freely, and counters in place of real rebuilds and reloads. A rebuild here leaves the index as
// it was.
struct Host : FakeSettingsHost {
    SignalIndex index;
    int rebuilds = 0;
    int reloads = 0;
    bool titles = false;
    const SignalIndex& signalIndex() const override { return index; }
    void rebuildIndex() override { ++rebuilds; }
    void reload() override { ++reloads; }
    bool canReadWindowTitles() const override { return titles; }
};

// Work (two profiles, the first signed in), Lab (one profile) and Plain (none).
BrowserCatalog catalog() {
    auto personal = profile("Default", "Personal");
    // One profile is given a list of accounts and the other only an email, so the accounts text of
    // a row is checked from both sources.
    personal.googleAccounts = {"ann@example.com", "ann@work.example"};
    auto work = profile("Profile 1", "Work");
    work.email = "ann@acme.example";
    return BrowserCatalog({browser("work", "Work", BrowserFamily::chromium, "/bin/work", {personal, work}),
                           browser("lab", "Lab", BrowserFamily::chromium, "/bin/lab", {profile("Default", "Lab")}),
                           browser("plain", "Plain", BrowserFamily::other, "/bin/plain")});
}

// The four targets of the catalog. plain has no profile part because its browser has no profiles.
// The locals called personal and work inside catalog() are profiles, not these targets.
const BrowserTarget personal{"work", "Default"}, work{"work", "Profile 1"}, lab{"lab", "Default"}, plain{"plain"};

// Folds label and visibility into one string, so a single list comparison checks names, order and
// hidden state together.
std::vector<std::string> labels(const BrowsersTabModel& tab) {
    std::vector<std::string> out;
    for (const auto& row : tab.rows()) out.push_back(row.label + (row.shown ? "" : " (hidden)"));
    return out;
}

}  // namespace

TEST(BrowsersTabModel, ShownRowsFollowTheOrderAndHiddenOnesTheCatalog) {
    Host host;
    host.catalogValue = catalog();
    BrowsersTabModel tab(host);
    EXPECT_THAT(labels(tab), ElementsAre("Work \u2014 Personal", "Work \u2014 Work", "Lab \u2014 Lab", "Plain"));
    const auto rows = tab.rows();
    EXPECT_EQ(rows[0].accounts, "ann@example.com, ann@work.example");
    EXPECT_EQ(rows[1].accounts, "ann@acme.example");
    EXPECT_EQ(rows[2].accounts, std::nullopt);
    EXPECT_EQ(rows[3].accounts, std::nullopt);
    EXPECT_FALSE(rows.front().canMoveUp);
    EXPECT_TRUE(rows.front().canMoveDown);
    EXPECT_TRUE(rows.back().canMoveUp);
    EXPECT_FALSE(rows.back().canMoveDown);

    // Traced through: gone is not in the catalog and gets no row. Plain leads as first in the
    // order, lab is hidden, and Work's second profile follows as a shown target that the order
    // does not name. The hidden rows come last in catalog order, so Personal stands before Lab
    // although only lab is in the order.
    host.settingsValue.targetOrder = {plain, lab, BrowserTarget{"gone"}};
    host.settingsValue.hiddenTargets = {personal, lab};
    EXPECT_THAT(labels(tab),
                ElementsAre("Plain", "Work \u2014 Work", "Work \u2014 Personal (hidden)", "Lab \u2014 Lab (hidden)"));
    // Shown again: back at its place in the order.
    tab.setShown(lab, true);
    EXPECT_THAT(host.settingsValue.hiddenTargets, ElementsAre(personal));
    EXPECT_THAT(labels(tab),
                ElementsAre("Plain", "Lab \u2014 Lab", "Work \u2014 Work", "Work \u2014 Personal (hidden)"));
    tab.setShown(plain, false);
    tab.setShown(plain, false);
    // Hiding plain twice stores it once.
    EXPECT_THAT(host.settingsValue.hiddenTargets, ElementsAre(personal, plain));
    EXPECT_EQ(host.settingsValue.targetOrder.size(), 3u);  // hiding leaves the order alone
}

TEST(BrowsersTabModel, AMoveWritesTheWholeListAsTheOrder) {
    Host host;
    host.catalogValue = catalog();
    // gone has no row. A move writes the order anew from the rows, so this entry disappears with
    // the first successful move.
    host.settingsValue.targetOrder = {BrowserTarget{"gone"}, lab};
    host.settingsValue.hiddenTargets = {personal};
    BrowsersTabModel tab(host);
    // Rows: Lab, Work, Plain | Personal (hidden).
    struct Case {
        size_t position;
        int offset;
        std::vector<BrowserTarget> order;  // none: nothing written
    } cases[] = {
        {0, -1, {}},
        {3, +1, {}},
        {9, -1, {}},
        {0, +1, {work, lab, plain, personal}},
        // The last shown row swaps with the first hidden one: the screen looks the same.
        {2, +1, {work, lab, personal, plain}},
        // A hidden row moves only in the order (rows: Work, Lab, Plain | Personal).
        {3, -1, {work, lab, personal, plain}},
        {2, -1, {work, plain, lab, personal}},
    };
    // The cases share one host and build on each other, so their order matters. The first move
    // that writes swaps Lab and Work, giving Work, Lab, Plain, Personal, and the following cases
    // start from there.
    for (const auto& c : cases) {
        // The update count proves that a move past either end writes nothing at all. Comparing the
        // order alone would miss a write of the same list.
        const int before = host.settingsUpdates;
        tab.move(c.position, c.offset);
        if (c.order.empty())
            EXPECT_EQ(host.settingsUpdates, before) << c.position << " " << c.offset;
        else
            EXPECT_EQ(host.settingsValue.targetOrder, c.order) << c.position << " " << c.offset;
    }
}

TEST(SignalsAndBrowsersTabs, IndexStatusAndIssueLines) {
    Host host;
    host.catalogValue = catalog();
    SignalsTabModel signals(host);
    BrowsersTabModel browsers(host);
    EXPECT_EQ(signals.indexStatus(), "0 sites indexed, not built yet");
    EXPECT_EQ(browsers.indexStatus(), "Index: 0 domains, not built yet");
    EXPECT_THAT(signals.issueLines(), IsEmpty());
    EXPECT_FALSE(signals.dataGuideShown());

    // Domains count as indexed even with no signals in them. It is builtAt that replaces the words
    // for an index not built yet.
    host.index.domains["example.org"] = {};
    host.index.domains["example.com"] = {};
    host.index.builtAt = host.clock;
    host.index.issues = {{work, SignalSource::cookies, "unable to open database file"},
                         {BrowserTarget{"gone", "P"}, SignalSource::history, "locked"}};
    EXPECT_THAT(signals.indexStatus(), StartsWith("2 sites indexed, updated "));
    EXPECT_THAT(browsers.indexStatus(), StartsWith("Index: 2 domains, built "));
    // The second issue belongs to a target outside the catalog, so its line falls back to the raw
    // identifiers gone and P.
    EXPECT_THAT(signals.issueLines(),
                ElementsAre("\u26A0\uFE0E Work \u2014 Work \u2014 cookies: unable to open database file",
                            "\u26A0\uFE0E gone \u2014 P \u2014 history: locked"));
    EXPECT_EQ(browsers.issueLines(), signals.issueLines());
    // Issues in the index are enough to show the guide: no browser is marked as blocked here.
    EXPECT_TRUE(signals.dataGuideShown());
    signals.rebuildIndex();
    browsers.rebuildIndex();
    EXPECT_EQ(host.rebuilds, 2);
}

TEST(SignalsTabModel, WithheldBrowsersAreNamedInCatalogOrder) {
    Host host;
    host.catalogValue = catalog();
    SignalsTabModel tab(host);
    EXPECT_EQ(tab.withheldText(), std::nullopt);
    EXPECT_EQ(tab.guideFolder(), std::nullopt);
    // An unreadable database points at its profile's folder.
    host.catalogValue.browsers[0].profiles[1].path = "/home/ann/.config/work/Profile 1";
    host.index.issues = {{work, SignalSource::cookies, "Permission denied"}};
    EXPECT_EQ(tab.guideFolder(), "/home/ann/.config/work/Profile 1");

    host.catalogValue.browsers[0].dataBlocked = true;
    host.catalogValue.browsers[1].dataBlocked = true;
    host.catalogValue.browsers[1].definition.dataDir = "/home/ann/.config/lab";
    EXPECT_THAT(tab.withheldText(), ::testing::Optional(HasSubstr("the data of Work, Lab. Until it can")));
    // The cookie issue is still in the index, yet the folder is now that of a withheld browser, so
    // blocked data comes before unreadable databases.
    EXPECT_EQ(tab.guideFolder(), "/home/ann/.config/lab");
    tab.checkAgain();
    EXPECT_EQ(host.reloads, 1);
}

TEST(SignalsTabModel, WindowTitlesAreCheckedWhenShownActivatedAndSwitchedOn) {
    Host host;
    SignalsTabModel tab(host);
    host.titles = true;
    EXPECT_FALSE(tab.windowTitlesReadable());  // not checked before the tab is shown
    // The tab keeps the host's last answer and asks again only at certain moments. Between them, a
    // change of host.titles goes unnoticed.
    tab.appear();
    EXPECT_TRUE(tab.windowTitlesReadable());

    host.titles = false;
    // The permission is already gone at this point, so the true below is the answer kept from
    // appear.
    tab.setUseSourceWindow(false);  // off asks nothing
    EXPECT_TRUE(tab.windowTitlesReadable());
    EXPECT_FALSE(tab.windowStatusShown());
    tab.setUseSourceWindow(true);
    EXPECT_TRUE(host.settingsValue.useSourceWindow);
    EXPECT_TRUE(tab.windowStatusShown());
    EXPECT_FALSE(tab.windowTitlesReadable());
    host.titles = true;
    tab.applicationActivated();
    EXPECT_TRUE(tab.windowTitlesReadable());

    // The steps carry their numbers in their own text, so adding or reordering steps means
    // renumbering them. Index 2 needs a guide of at least three steps.
    for (const auto& guide : {PermissionGuide::browserData(), PermissionGuide::windowTitles()}) {
        EXPECT_THAT(guide.steps[0], StartsWith("1. "));
        EXPECT_THAT(guide.steps[2], StartsWith("3. "));
        EXPECT_FALSE(guide.note.empty());
    }
}

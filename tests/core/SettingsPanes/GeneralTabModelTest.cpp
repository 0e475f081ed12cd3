/*
 * Drives the model behind the General tab against a fake desktop that records what it is asked to
 * do. State on the desktop, such as the autostart entry and the startup-check flag, is read when
 * the tab appears and can change outside it. Ordinary options go straight into the host's settings
 * after being brought into range. Turning history on or off and refreshing the popularity list are
 * requests to the host, so the tests look at the recorded calls.
 */
#include "SettingsPanes/GeneralTabModel.hpp"

#include "support/FakeSettingsHost.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

namespace {

// The desktop's side as the General tab reaches it: an autostart entry that can
// refuse changes, the interface flag and the popularity list's state.
struct Host : FakeSettingsHost {
    bool loginItem = false;
    // While a text is set here, each attempt to change the login entry throws it. Clearing it lets
    // the next attempt succeed.
    std::optional<std::string> loginFailure;
    int loginWrites = 0;
    bool checkDisabled = false;
    // Records the requests without touching the settings, so a test can tell a request from a
    // direct change.
    std::vector<bool> keepHistoryAsked;
    std::optional<Timestamp> popularityDate;
    std::vector<bool> popularityRefreshes;

    bool isLoginItem() const override { return loginItem; }
    void setLoginItem(bool on) override {
        // Counted before the possible throw, so a refused attempt is included in the number.
        ++loginWrites;
        if (loginFailure) throw std::runtime_error(*loginFailure);
        loginItem = on;
    }
    bool defaultBrowserCheckDisabled() const override { return checkDisabled; }
    void setDefaultBrowserCheckDisabled(bool disabled) override { checkDisabled = disabled; }
    void setKeepHistory(bool on) override { keepHistoryAsked.push_back(on); }
    void refreshPopularity(bool force) override { popularityRefreshes.push_back(force); }
    std::optional<Timestamp> popularityUpdatedAt() const override { return popularityDate; }
};

}  // namespace

TEST(GeneralTabModel, LoginEntryFollowsTheDesktopAndALaterSuccessClearsTheError) {
    Host host;
    GeneralTabModel tab(host);
    // Reads the state of the desktop, as happens when the tab is shown.
    tab.appear();
    EXPECT_FALSE(tab.openAtLogin());

    host.loginFailure = "Could not write ~/.config/autostart/quillgate.desktop: Permission denied";
    tab.setOpenAtLogin(true);
    EXPECT_FALSE(tab.openAtLogin());  // the toggle shows what the desktop holds
    // The failure does not escape as an exception. Its message is kept for display until a later
    // attempt succeeds.
    EXPECT_THAT(tab.loginError(), ::testing::Optional(HasSubstr("Permission denied")));

    host.loginFailure.reset();
    tab.setOpenAtLogin(true);
    EXPECT_TRUE(tab.openAtLogin());
    EXPECT_EQ(tab.loginError(), std::nullopt);

    // Asking for what is already there writes nothing.
    tab.setOpenAtLogin(true);
    // The two writes are the refused one and the successful one. The third request found the entry
    // already in place and made none.
    EXPECT_EQ(host.loginWrites, 2);
    // An entry removed behind the tab's back shows when the tab comes on screen again.
    host.loginItem = false;
    tab.appear();
    EXPECT_FALSE(tab.openAtLogin());
}

TEST(GeneralTabModel, TheStartupCheckIsTheNegationOfTheFlag) {
    Host host;
    GeneralTabModel tab(host);
    tab.appear();
    EXPECT_TRUE(tab.checkDefault());  // flag absent: the check is on
    tab.setCheckDefault(false);
    // The host stores the opposite of what the tab shows, so switching the check off sets the
    // flag.
    EXPECT_TRUE(host.checkDisabled);
    // Changes the flag outside the tab, which picks it up on the next appearance.
    host.checkDisabled = false;
    tab.appear();
    EXPECT_TRUE(tab.checkDefault());
}

TEST(GeneralTabModel, SteppersStayWithinTheirRanges) {
    Host host;
    GeneralTabModel tab(host);
    struct Case {
        // Each number is sent to both steppers. The visible count stays within 4 to 20 and the
        // retention within 1 to 365, so 21 becomes 20 for the first and is accepted as it is by
        // the second.
        int64_t asked, visible, retention;
    } cases[] = {{0, 4, 1}, {-3, 4, 1}, {7, 7, 7}, {20, 20, 20}, {21, 20, 21}, {365, 20, 365}, {400, 20, 365}};
    for (const auto& c : cases) {
        tab.setVisibleCount(c.asked);
        tab.setRetentionDays(c.asked);
        EXPECT_EQ(host.settingsValue.pickerVisibleCount, c.visible) << c.asked;
        EXPECT_EQ(host.settingsValue.logRetentionDays, c.retention) << c.asked;
    }
    // The labels show the stored values from the last row, where 400 was asked, and not the number
    // that was requested.
    EXPECT_EQ(tab.visibleCountLabel(), "Browsers shown before \u201CShow more\u201D: 20");
    EXPECT_EQ(tab.retentionLabel(), "Keep the log for 365 days");
    EXPECT_THAT(GeneralTabModel::columnOptions(),
                ElementsAre(Pair(0, "Automatic"), Pair(1, "1"), Pair(2, "2"), Pair(3, "3"), Pair(4, "4")));
}

TEST(GeneralTabModel, WithoutHistoryTheDependentOptionsAreDisabledButKeepTheirValues) {
    Host host;
    GeneralTabModel tab(host);
    host.settingsValue.orderByUsage = true;
    host.settingsValue.logRetentionDays = 12;
    EXPECT_TRUE(tab.historyOptionsEnabled());
    // Changes the settings directly, without the tab appearing again, so the model has to read
    // them from the host each time it is asked.
    host.settingsValue.keepHistory = false;
    EXPECT_FALSE(tab.historyOptionsEnabled());
    EXPECT_TRUE(tab.neverKeepHistory());
    // Disabling must not reset the values, so they are back as the user left them once history is
    // kept again.
    EXPECT_TRUE(host.settingsValue.orderByUsage);
    EXPECT_EQ(host.settingsValue.logRetentionDays, 12);

    // The switch asks the model, which asks the user before history goes.
    tab.setNeverKeepHistory(false);
    tab.setNeverKeepHistory(true);
    // The switch is worded in the negative, so "never keep" false is passed on as true and the
    // other way round.
    EXPECT_THAT(host.keepHistoryAsked, ElementsAre(true, false));
    // No settings update came from the tab itself. Writing the option here would bypass the
    // question to the user.
    EXPECT_EQ(host.settingsUpdates, 0);
}

TEST(GeneralTabModel, PopularityStatusAndForcedUpdate) {
    Host host;
    GeneralTabModel tab(host);
    EXPECT_EQ(tab.popularityStatus(), "Not downloaded yet");
    // Ages are measured from the fake host's clock and not the real one, so the wording is the
    // same on every run.
    host.popularityDate = host.clock - std::chrono::hours(24);
    EXPECT_EQ(tab.popularityStatus(), "Last updated yesterday");
    host.popularityDate = host.clock - std::chrono::hours(3);
    EXPECT_EQ(tab.popularityStatus(), "Last updated 3 hours ago");

    host.settingsValue.updatePopularity = false;
    tab.updatePopularityNow();
    // The button refreshes once, and with force, even though automatic updates were switched off
    // just above.
    EXPECT_THAT(host.popularityRefreshes, ElementsAre(true));
    EXPECT_THAT(GeneralTabModel::searchCaption(), HasSubstr("%s is replaced by the search words. Example: https://"));
}

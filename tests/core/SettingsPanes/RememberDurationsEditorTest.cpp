/*
 * Covers small parts of the settings window: the editor for the remember durations, the label of
 * an expiring rule, the tab selection and the binding of a single setting. The editor and the
 * binding store nothing themselves. They write straight into the host's settings, where each write
 * counts as one update.
 */
#include "SettingsPanes/RememberDurationsEditor.hpp"

#include "SettingsPanes/SettingsTabs.hpp"
#include "support/FakeSettingsHost.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Unit = RememberDuration::Unit;

TEST(RememberDurationsEditor, AddsTheNextFreeDayCountUpToEightEntries) {
    FakeSettingsHost host;
    RememberDurationsEditor editor(host);
    EXPECT_FALSE(editor.canRestore());
    editor.add();
    editor.add();
    // The defaults fill positions 0 to 3, so added entries start at position 4.
    EXPECT_EQ(host.settingsValue.rememberDurations[4], RememberDuration(2, Unit::day));
    EXPECT_EQ(host.settingsValue.rememberDurations[5], RememberDuration(3, Unit::day));
    editor.add();
    EXPECT_TRUE(editor.canAdd());
    editor.add();
    EXPECT_EQ(editor.durations().size(), 8u);
    EXPECT_FALSE(editor.canAdd());

    // Only exact day entries count: 1 week does not stand for 7 days.
    host.settingsValue.rememberDurations = {{1, Unit::week}, {2, Unit::day}, {4, Unit::day}};
    // 1 day is free here too, yet 3 days is added: the search starts at 2, finds it taken and
    // stops at the gap before 4.
    editor.add();
    EXPECT_EQ(editor.durations().back(), RememberDuration(3, Unit::day));
}

TEST(RememberDurationsEditor, ChangesAddressOnePositionWithinBounds) {
    FakeSettingsHost host;
    RememberDurationsEditor editor(host);
    // Counts are held between 1 and 999, so 0 becomes 1 and 5000 becomes 999. Changing the unit
    // leaves the count as it is.
    editor.setCount(0, 0);
    editor.setCount(1, 5000);
    editor.setUnit(2, Unit::day);
    // Position 9 does not exist, so both calls leave the list alone.
    editor.setCount(9, 3);
    editor.remove(9);
    EXPECT_THAT(editor.durations(), ElementsAre(RememberDuration(1, Unit::hour), RememberDuration(999, Unit::hour),
                                                RememberDuration(1, Unit::day), RememberDuration(1, Unit::month)));
    EXPECT_EQ(host.settingsUpdates, 5);  // one update per change, even one that changes nothing
    EXPECT_TRUE(editor.canRestore());

    // Later entries move up after each removal, so removing position 0 four times empties the
    // list. An empty list is allowed and is not refilled by itself.
    for (int i = 0; i < 4; ++i) editor.remove(0);
    EXPECT_THAT(editor.durations(), IsEmpty());
    EXPECT_TRUE(editor.canAdd());
    editor.restoreDefaults();
    EXPECT_EQ(editor.durations(), RememberDuration::defaults());
}

TEST(RuleExpiryLabel, TellsWhenATemporaryRuleExpires) {
    const Timestamp expiry = Timestamp(std::chrono::seconds(1'800'000'000));
    // The current time is passed in, which keeps the label independent of the clock of the machine
    // running the test.
    const auto soon = RuleExpiryLabel::at(expiry, expiry - std::chrono::hours(2));
    EXPECT_FALSE(soon.expired);
    EXPECT_THAT(soon.text, HasSubstr("Expires "));
    EXPECT_THAT(soon.text, HasSubstr("2 hours"));
    EXPECT_FALSE(soon.tooltip.empty());
    const auto tomorrow = RuleExpiryLabel::at(expiry, expiry - std::chrono::hours(24));
    EXPECT_EQ(tomorrow.text, "Expires tomorrow");
    // The moment of expiry itself already counts as expired, not just the time after it.
    for (auto now : {expiry, expiry + std::chrono::minutes(1)}) {
        const auto label = RuleExpiryLabel::at(expiry, now);
        EXPECT_TRUE(label.expired);
        EXPECT_EQ(label.text, "Expired");
    }
}

TEST(SettingsShell, StartsOnGeneralAndComesToRulesWhenARuleIsToBeEdited) {
    SettingsShell shell;
    EXPECT_EQ(shell.tab(), SettingsTab::general);
    shell.select(SettingsTab::log);
    // Having no rule to edit must not move the user away from the open tab, as this also happens
    // when editing ends.
    shell.ruleToEditChanged(std::nullopt);
    EXPECT_EQ(shell.tab(), SettingsTab::log);
    shell.ruleToEditChanged("id");
    EXPECT_EQ(shell.tab(), SettingsTab::rules);
    std::vector<std::string_view> tags;
    // Pins the order of the tabs as well as their tags.
    for (const auto& info : SettingsTabs::all) tags.push_back(info.tag);
    EXPECT_THAT(tags,
                ElementsAre("general", "browsers", "signals", "rules", "links", "integration", "linkTypes", "log"));
}

TEST(SettingBinding, EachWriteIsOneUpdateOfItsField) {
    FakeSettingsHost host;
    SettingBinding<bool> alwaysAsk(host, &AppSettings::alwaysAsk);
    alwaysAsk.set(false);
    alwaysAsk.set(false);
    EXPECT_FALSE(alwaysAsk.get());
    // The second write stores the same value and still counts, because the binding does not
    // compare before writing.
    EXPECT_EQ(host.settingsUpdates, 2);
}

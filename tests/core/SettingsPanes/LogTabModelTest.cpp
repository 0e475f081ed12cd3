/*
 * Tests the log table model: how an entry becomes the text of its cells, and what the selected
 * entry allows. The host owns the entries, and the model reads them on each call, keeping no copy
 * but the id of the selection. Refreshing, clearing and opening again are passed on to the host,
 * which counts or records them here.
 */
#include "SettingsPanes/LogTabModel.hpp"

#include "support/CatalogTestSupport.hpp"
#include "support/FakeSettingsHost.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Adds a log to the fake settings host. refreshLog() and clearLog() count their calls and leave
// entries alone, so a test that wants an empty log has to clear the deque itself.
struct Host : FakeSettingsHost {
    std::deque<LogEntry> entries;
    std::vector<std::string> reopened;
    int refreshes = 0;
    int clears = 0;
    const std::deque<LogEntry>& logEntries() const override { return entries; }
    void refreshLog() override { ++refreshes; }
    void reopenElsewhere(const LogEntry& entry) override { reopened.push_back(entry.url.absoluteString()); }
    void clearLog() override { ++clears; }
};

LogEntry entry(const std::string& link, std::optional<std::string> app = std::nullopt,
               std::optional<std::string> window = std::nullopt) {
    // The link must parse, as the result is dereferenced unchecked. The fixed time falls in the
    // middle of January 2027, so the year is the same in every time zone.
    return LogEntry{.id = UUID::random(),
                    .url = *URL::parse(link),
                    .sourceApp = std::move(app),
                    .sourceWindow = std::move(window),
                    .receivedAt = Timestamp(std::chrono::seconds(1'800'000'000))};
}

}  // namespace

TEST(LogTabModel, CellsNameTheSourceTheOutcomeAndTheTarget) {
    Host host;
    host.catalogValue = linuxBrowsers();
    // Maps application ids to display names. org.unknown.app is missing on purpose, to show that
    // the id itself is then used.
    host.appNames = {{"slack", "Slack"},
                     {"com.k7w.quillgate", "QuillGate launcher"},
                     {"com.k7w.quillgate.share", "quillgate-share"}};
    LogTabModel tab(host);

    auto routed = entry("https://example.org/a", "slack", "#general | Acme");
    routed.status = DecisionStatus::routed;
    routed.target = BrowserTarget{"chromium"};
    // Differs from routed by its trace alone, so the words "(dry run)" in the status must come
    // from the trace line that starts with "dry run:".
    auto dryRun = routed;
    dryRun.trace = {"dry run: /usr/bin/chromium https://example.org/a"};
    // The tooltip puts the window title above the application id, and QuillGate's own ids are
    // shortened to a program name. An empty window title, as in the last case, counts as none and
    // adds no dash or line.
    struct Case {
        LogEntry entry;
        std::string status, from, tooltip, openedIn;
    } cases[] = {
        {entry("https://example.org/"), "pending", "\u2014", "", "\u2014"},
        {routed, "routed", "Slack \u2014 #general | Acme", "#general | Acme\nslack", "Chromium"},
        {dryRun, "routed (dry run)", "Slack \u2014 #general | Acme", "#general | Acme\nslack", "Chromium"},
        {entry("https://example.org/", "com.k7w.quillgate"), "pending", "QuillGate launcher", "quillgate", "\u2014"},
        {entry("https://example.org/", "com.k7w.quillgate.share"), "pending", "quillgate-share", "quillgate-share",
         "\u2014"},
        {entry("https://example.org/", "org.unknown.app", ""), "pending", "org.unknown.app", "org.unknown.app",
         "\u2014"},
    };
    for (const auto& c : cases) {
        const auto row = tab.row(c.entry);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.from, c.from);
        EXPECT_EQ(row.fromTooltip, c.tooltip) << c.from;
        EXPECT_EQ(row.openedIn, c.openedIn);
        EXPECT_EQ(row.link, c.entry.url.absoluteString());
        EXPECT_THAT(row.when, HasSubstr("2027"));  // 2027-01-15, in any time zone
    }
    EXPECT_EQ(tab.row(99).link, "");  // past the end: an empty row
}

TEST(LogTabModel, TheSelectionShowsItsTraceAndIsOfferedAgainWhileTheLogHoldsIt) {
    Host host;
    // Placed second in the log, so a model that mixed up the selection with the first row would
    // open the wrong link.
    auto first = entry("https://one.example/");
    first.trace = {"[rules] no rule matched (0.1 ms)", "[picker] shown"};
    host.entries = {entry("https://two.example/"), first};
    LogTabModel tab(host);
    tab.appear();
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_FALSE(tab.canReopen());
    EXPECT_EQ(tab.trace(), std::nullopt);

    tab.select(first.id);
    EXPECT_THAT(*tab.trace(), ElementsAre("[rules] no rule matched (0.1 ms)", "[picker] shown"));
    tab.reopenSelected();
    EXPECT_THAT(host.reopened, ElementsAre("https://one.example/"));

    // The log was cleared (or pruned): the selection stays but names nothing.
    host.entries.clear();
    // canReopen() asks whether something is selected, not whether the log still holds it, so
    // opening again has to cope with an entry that is gone.
    EXPECT_TRUE(tab.canReopen());
    EXPECT_EQ(tab.trace(), std::nullopt);
    tab.reopenSelected();
    // Still the one link from before: with no matching entry nothing is sent to the host.
    EXPECT_EQ(host.reopened.size(), 1u);
    tab.clear();
    EXPECT_EQ(host.clears, 1);
}

TEST(LogTabModel, TheNoticeFollowsTheHistorySetting) {
    Host host;
    LogTabModel tab(host);
    EXPECT_FALSE(tab.historyOff());
    host.settingsValue.keepHistory = false;
    EXPECT_TRUE(tab.historyOff());
}

/*
 * Drives the rules tab model against a fake host that keeps rules, settings, catalog and reported
 * failures in plain fields. The tab works on the host's current state and sends changes back
 * through it, so a test sets a field, calls the tab and then looks at the host. Actions on a row
 * go by position, and some also by identifier. Edits pass through a RuleDraft, which save turns
 * into a stored rule or rejects.
 */
#include "SettingsPanes/RulesTabModel.hpp"

#include "support/CatalogTestSupport.hpp"
#include "support/FakeSettingsHost.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Goes through RuleDraft, so the rule has the shape that a saved draft has. Tests that need a
// combined matcher or a prompt action build a Rule directly instead.
Rule makeRule(std::string id, std::string name, RuleDraft::Kind kind, std::string value, RuleDraft::Action action,
              std::string app = {}) {
    return RuleDraft(std::move(name), true, kind, std::move(value), std::move(app), std::move(action))
        .rule(std::move(id), std::nullopt);
}

RuleDraft::Action openIn(std::string browser) { return {RuleDraft::Action::Open{BrowserTarget{browser}}}; }

struct RulesTabTest : ::testing::Test {
    // Must stay above tab, which is built from it and keeps using it: members are constructed in
    // this order and destroyed in reverse.
    FakeSettingsHost host;
    RulesTabModel tab{host};
    void SetUp() override { host.catalogValue = linuxBrowsers(); }
    // Reads the stored order from the host and not from the tab's rows, so it shows what was
    // really saved.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& rule : host.rulesValue.rules) out.push_back(rule.id);
        return out;
    }
};

}  // namespace

TEST_F(RulesTabTest, SummariesNameTheConditionAndTheAction) {
    host.appNames["discord"] = "Discord";
    const Matcher combined = Matcher::all({Matcher::host("*.example.com"), Matcher::sourceApp("slack")});
    // Each summary is condition, arrow, action. A window title rule bound to an app adds the app
    // after a dot, under the host's display name if there is one: discord becomes Discord, while
    // nope has no name and stands as it is. The combined matcher appears as its JSON.
    struct Case {
        Rule rule;
        std::string summary;
    } cases[] = {
        {makeRule("a", "A", RuleDraft::Kind::domain, "example.org", openIn("chromium")),
         "Domain and subdomains: example.org \u2192 open Chromium"},
        {makeRule("b", "B", RuleDraft::Kind::sourceWindow, "Acme$", {RuleDraft::Action::Ignore{}}, "discord"),
         "Window title (regex): Acme$ \u00B7 Discord \u2192 ignore"},
        {makeRule("c", "C", RuleDraft::Kind::sourceWindow, "Acme$", {RuleDraft::Action::OpenInApp{"zoom"}}, "nope"),
         "Window title (regex): Acme$ \u00B7 nope \u2192 open in app zoom"},
        {Rule("d", "D", true, combined, RuleAction(RuleActionKind::prompt({{"chromium"}, {"firefox-esr"}}))),
         combined.json() + " \u2192 ask among Chromium, Firefox ESR"},
        {makeRule("e", "E", RuleDraft::Kind::host, "a.example.org",
                  {RuleDraft::Action::Rewrite{URLRewrite::host("b.example.org")}}),
         "Host (exact, * allowed): a.example.org \u2192 " + URLRewrite::host("b.example.org").summary()},
    };
    for (const auto& c : cases) EXPECT_EQ(tab.summary(c.rule), c.summary) << c.rule.id;
}

TEST_F(RulesTabTest, ProblemsListBadPatternsAndEveryUnknownBrowser) {
    // Both halves of the rule are examined. The pattern is an unclosed group, which gives the
    // first line. Each prompt target missing from the catalog then gives its own line, so gone,
    // listed twice, is reported twice, while chromium adds nothing.
    const Rule prompt("p", "P", true, Matcher::hostRegex("(["),
                      RuleAction(RuleActionKind::prompt({{"chromium"}, {"gone"}, {"gone"}})));
    EXPECT_THAT(tab.problems(prompt),
                ElementsAre("invalid regular expression: ([", "unknown browser gone: rule skipped",
                            "unknown browser gone: rule skipped"));
    EXPECT_THAT(tab.problems(makeRule("o", "O", RuleDraft::Kind::domain, "x.org", openIn("chromium"))), IsEmpty());
}

TEST_F(RulesTabTest, RowsMoveWithinTheListOnly) {
    host.rulesValue.rules = {makeRule("1", "One", RuleDraft::Kind::domain, "a.org", openIn("chromium")),
                             makeRule("2", "Two", RuleDraft::Kind::domain, "b.org", openIn("chromium"))};
    auto rows = tab.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].canMoveUp);
    EXPECT_TRUE(rows[0].canMoveDown);
    EXPECT_FALSE(rows[1].canMoveDown);

    tab.move(0, +1);
    EXPECT_THAT(ids(), ElementsAre("2", "1"));
    // Three moves that lead nowhere: above the top, below the bottom, and from a position that
    // does not exist. The order stays 2, 1.
    tab.move(0, -1);
    tab.move(1, +1);
    tab.move(7, -1);
    EXPECT_THAT(ids(), ElementsAre("2", "1"));
    // The three moves without effect count as updates too, so a raised count does not mean that
    // the list changed.
    EXPECT_EQ(host.rulesUpdates, 4);
}

TEST_F(RulesTabTest, ARowActsOnItsOwnRuleWhenTwoShareAnIdentifier) {
    host.rulesValue.rules = {makeRule("same", "First", RuleDraft::Kind::domain, "a.org", openIn("chromium")),
                             makeRule("same", "Second", RuleDraft::Kind::domain, "b.org", openIn("chromium")),
                             makeRule("other", "Third", RuleDraft::Kind::domain, "c.org", openIn("chromium"))};
    // Two rules answer to this identifier, so the position has to pick the one to change. The
    // identifier alone could hit First.
    tab.setEnabled(1, "same", false);
    EXPECT_TRUE(host.rulesValue.rules[0].enabled);
    EXPECT_FALSE(host.rulesValue.rules[1].enabled);

    tab.remove(1, "same");
    ASSERT_EQ(host.rulesValue.rules.size(), 2u);
    EXPECT_EQ(host.rulesValue.rules[0].name, "First");

    // A row drawn before the list changed names a rule that is no longer there.
    tab.remove(1, "same");
    // Position 1 now holds the rule other. Its identifier does not match, so nothing is removed,
    // not even First at position 0, which does carry the requested identifier.
    EXPECT_EQ(host.rulesValue.rules.size(), 2u);
}

TEST_F(RulesTabTest, ANewRuleOpensInTheFirstVisibleTargetOrIgnoresAndIsSavedAtTheTop) {
    host.rulesValue.rules = {makeRule("old", "Old", RuleDraft::Kind::domain, "a.org", openIn("chromium"))};
    // Hiding chromium leaves firefox-esr as the first visible target, and the new draft opens that
    // one.
    host.settingsValue.hiddenTargets = {{"chromium"}};
    auto editing = tab.newRule();
    EXPECT_EQ(editing.title, "New Rule");
    EXPECT_EQ(editing.draft, RuleDraft("", true, RuleDraft::Kind::domain, "", "", openIn("firefox-esr")));

    editing.draft.name = "Example";
    editing.draft.value = "example.org";
    // The new rule goes in at index 0, ahead of the existing one. Only saving adds it: newRule by
    // itself just returns a draft.
    tab.save(editing, editing.draft);
    ASSERT_EQ(host.rulesValue.rules.size(), 2u);
    EXPECT_EQ(host.rulesValue.rules[0].name, "Example");
    // A draft holds no identifier, so save has to supply one. Only its length is checked.
    EXPECT_EQ(host.rulesValue.rules[0].id.size(), 36u);

    // Without browsers there is no target to open, so the draft falls back to ignoring the link.
    host.catalogValue = {};
    EXPECT_EQ(tab.newRule().draft.action, RuleDraft::Action{RuleDraft::Action::Ignore{}});
}

TEST_F(RulesTabTest, AnEditedRuleKeepsItsPlaceAndAFailingDraftStoresNothing) {
    host.rulesValue.rules = {makeRule("1", "One", RuleDraft::Kind::domain, "a.org", openIn("chromium")),
                             makeRule("2", "Two", RuleDraft::Kind::domain, "b.org", openIn("chromium"))};
    auto editing = tab.editRule(1);
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->title, "Edit Rule");
    // The draft is a copy, so editing still describes the rule as it was opened and can be passed
    // to save a second time below.
    RuleDraft draft = editing->draft;
    draft.name = "Two, renamed";
    tab.save(*editing, draft);
    EXPECT_THAT(ids(), ElementsAre("1", "2"));
    EXPECT_EQ(host.rulesValue.rules[1].name, "Two, renamed");

    // A name of blanks counts as missing. save must throw before it reaches the host, which is why
    // the update count is compared and not just the list.
    draft.name = "  ";
    const int updates = host.rulesUpdates;
    EXPECT_THROW(tab.save(*editing, draft), RuleDraft::DraftError);
    EXPECT_EQ(host.rulesUpdates, updates);
}

TEST_F(RulesTabTest, ARuleAskedForElsewhereIsTakenOnce) {
    host.rulesValue.rules = {makeRule("1", "One", RuleDraft::Kind::domain, "a.org", openIn("chromium"))};
    host.ruleToEditValue = "1";
    auto editing = tab.takeRuleToEdit();
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->original->id, "1");
    EXPECT_FALSE(host.ruleToEditValue);

    // The request is cleared even when no rule has that identifier. Otherwise a deleted rule would
    // be looked up again on each later call.
    host.ruleToEditValue = "deleted";
    EXPECT_FALSE(tab.takeRuleToEdit());
    EXPECT_FALSE(host.ruleToEditValue);
}

TEST_F(RulesTabTest, TheRulesFileIsCreatedWhenMissingAndFailuresAreShown) {
    TempDir dir;
    // Neither the data folder nor the file exists yet, so the folder has to be made before the
    // file can be written and opened.
    host.rulesPath = dir.path / "data" / "rules.json";
    tab.openRulesFile();
    EXPECT_THAT(host.opened, ElementsAre(host.rulesPath));
    EXPECT_EQ(RuleSet::load(host.rulesPath), RuleSet());
    EXPECT_THAT(host.failures, IsEmpty());

    // An existing file is left as it is.
    writeFile(host.rulesPath, "hand edited");
    tab.openRulesFile();
    EXPECT_EQ(readFile(host.rulesPath), "hand edited");

    // Makes the fake host's open step fail. The tab reports a fixed title with the host's message
    // as the detail.
    host.openFailure = "xdg-open is missing";
    tab.openRulesFile();
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].first, "Could not open rules.json");
    EXPECT_EQ(host.failures[0].second, "xdg-open is missing");

    // A folder that cannot be made.
    host.openFailure.reset();
    // A regular file stands where the folder should be, so the folder cannot be created.
    // openFailure has been cleared, so the second failure comes from this step and not from
    // opening.
    writeFile(dir.path / "file", "");
    host.rulesPath = dir.path / "file" / "rules.json";
    tab.openRulesFile();
    EXPECT_EQ(host.failures.size(), 2u);
}

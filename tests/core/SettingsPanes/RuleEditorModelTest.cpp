/*
 * Tests the rule editor: the trial of a condition on a sample link, the choice of action and
 * browser, and saving. An editor works on its own draft, which the tests change directly, and it
 * hands a copy to a save callback supplied by the fixture. Switching the action replaces its
 * content but leaves the open options in the draft. The last tests cover the free functions that
 * edit and preview link rewrites.
 */
#include "SettingsPanes/RuleEditorModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "SettingsPanes/RewriteFields.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/FakeSettingsHost.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using Choice = RuleEditorModel::ActionChoice;

namespace {

// The editor sits behind a pointer so that open() can replace it with one for another draft. host
// is shared between them, and saved collects the drafts that were accepted.
struct RuleEditorTest : ::testing::Test {
    FakeSettingsHost host;
    std::vector<RuleDraft> saved;
    std::unique_ptr<RuleEditorModel> editor;

    void SetUp() override {
        // Gives three browser rows: 0 is chromium with Default, 1 is chromium with Work, and 2 is
        // safari with Default. Tests refer to them by these numbers.
        host.catalogValue = BrowserCatalog({
            browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                    {profile("Default", "Home"), profile("Work", "Work")}),
            browser("safari", "Safari", BrowserFamily::safari, "/usr/bin/safari", {profile("Default", "Main")}),
        });
        // Name and condition are empty, so this draft cannot be saved until a test fills in both.
        open(RuleDraft("", true, RuleDraft::Kind::domain, "", "", {RuleDraft::Action::Ignore{}}));
    }
    void open(RuleDraft draft) {
        editor = std::make_unique<RuleEditorModel>(host, "New Rule", std::move(draft), [this](const RuleDraft& d) {
            // Called for its checks, not its result: a draft that makes no rule fails here, before
            // it is added to saved.
            d.rule("id", std::nullopt);
            saved.push_back(d);
        });
    }
    // Valid only while the action is Open, as std::get throws for any other. The reference points
    // into the current draft, so fetch it again after each change.
    const BrowserTarget& target() const {
        return std::get<RuleDraft::Action::Open>(editor->draft().action.value).target;
    }
};

}  // namespace

TEST_F(RuleEditorTest, TryItGivesAVerdictForTheConditionBeingWritten) {
    struct Case {
        RuleDraft::Kind kind;
        std::string value, sample, app, window;
        std::optional<std::string> verdict;
    } cases[] = {
        {RuleDraft::Kind::domain, "example.org", "", "", "", std::nullopt},
        {RuleDraft::Kind::domain, "example.org", "  https://a.example.org/x\t", "", "", "\u2713 This rule matches."},
        {RuleDraft::Kind::domain, "example.org", "https://example.com/", "", "", "\u2717 No match."},
        {RuleDraft::Kind::domain, "example.org", "example", "", "", "Not a full URL."},
        {RuleDraft::Kind::domain, "example.org", "https://example.org/\n", "", "", "Not a full URL."},
        {RuleDraft::Kind::urlRegex, "([", "https://example.org/", "", "",
         "\u26A0\uFE0E Not a valid regular expression."},
        // A window title alone is tried on the sample address.
        {RuleDraft::Kind::sourceWindow, "Acme$", "", "", "#general | Acme", "\u2713 This rule matches."},
        {RuleDraft::Kind::sourceApp, "slack", "https://example.org/", "slack", "", "\u2713 This rule matches."},
        {RuleDraft::Kind::advanced, R"({"network":"office"})", "https://example.org/", "", "", "\u2717 No match."},
        // A pattern that backtracks for ever gives up under the time limit instead of hanging.
        {RuleDraft::Kind::urlRegex, "(a+)+$", "https://example.org/" + std::string(40, 'a') + "!", "", "",
         "\u2717 No match."},
    };
    // One editor serves all cases, so every field is set each time and nothing is left over from
    // the case before. In the last case forty letters can be split among the nested groups in 2 to
    // the power of 39 ways, and the final "!" would make a plain matcher try them all.
    for (const auto& c : cases) {
        editor->draft().kind = c.kind;
        editor->draft().value = c.value;
        editor->sample = c.sample;
        editor->sampleApp = c.app;
        editor->sampleWindow = c.window;
        EXPECT_EQ(editor->sampleVerdict(), c.verdict) << c.value << " / " << c.sample;
    }
}

TEST_F(RuleEditorTest, ActionChoicesFollowTheDraft) {
    // Hides the first target, so choosing to open a link has to pick the next visible one, the
    // Work profile.
    host.settingsValue.hiddenTargets = {{"chromium", "Default"}};
    editor->setActionChoice(Choice::open);
    EXPECT_EQ(target(), (BrowserTarget{"chromium", "Work"}));
    editor->setActionChoice(Choice::rewrite);
    EXPECT_EQ(editor->rewrite(), URLRewrite::host(""));
    editor->setRewrite(URLRewrite::host("b.org"));
    // Choosing the current action again must not reset it, or the host name just entered would be
    // lost.
    editor->setActionChoice(Choice::rewrite);
    EXPECT_EQ(editor->rewrite(), URLRewrite::host("b.org"));
    editor->setActionChoice(Choice::app);
    // Starts with an empty id, leaving the application for the user to choose.
    EXPECT_EQ(editor->draft().action, RuleDraft::Action{RuleDraft::Action::OpenInApp{""}});
    // prompt is not among the choices here. It is added at the end once the draft already has that
    // action, so such a rule can be shown without being offered for others.
    EXPECT_THAT(editor->actionChoices(), ElementsAre(Choice::open, Choice::app, Choice::ignore, Choice::rewrite));

    editor->draft().action = {RuleDraft::Action::Prompt{{{"chromium"}}}};
    EXPECT_EQ(editor->actionChoices().back(), Choice::prompt);
    editor->setActionChoice(Choice::prompt);
    EXPECT_EQ(editor->actionChoice(), Choice::prompt);

    host.catalogValue = {};
    // Starts from ignore, so the check can tell that choosing open changed nothing. An empty
    // catalog has no target to put into the action.
    editor->setActionChoice(Choice::ignore);
    editor->setActionChoice(Choice::open);
    EXPECT_EQ(editor->actionChoice(), Choice::ignore);
}

TEST_F(RuleEditorTest, ThePrivateFlagIsKeptOnlyWhereTheBrowserHasPrivateWindows) {
    // The last value of the target is the private flag and the one before it is left unset.
    open(RuleDraft("", true, RuleDraft::Kind::domain, "", "",
                   {RuleDraft::Action::Open{{"chromium", "Work", std::nullopt, true}}}));
    EXPECT_EQ(editor->selectedBrowserRow(), 1u);
    EXPECT_TRUE(editor->showsPrivateToggle());
    EXPECT_TRUE(editor->privateWindow());

    // Another profile of the same browser keeps the private flag, as Chromium has private windows
    // here.
    editor->chooseBrowserRow(0);
    EXPECT_EQ(target(), (BrowserTarget{"chromium", "Default", std::nullopt, true}));
    editor->chooseBrowserRow(2);  // Safari
    EXPECT_FALSE(editor->showsPrivateToggle());
    // The flag is cleared along with the toggle. If it stayed, the rule would carry a setting that
    // the user can no longer see.
    EXPECT_EQ(target(), (BrowserTarget{"safari", "Default"}));

    // A target the catalog does not list selects no row and stays as it is.
    open(RuleDraft("", true, RuleDraft::Kind::domain, "", "", {RuleDraft::Action::Open{{"gone"}}}));
    EXPECT_FALSE(editor->selectedBrowserRow());
    EXPECT_EQ(target(), BrowserTarget{"gone"});
}

TEST_F(RuleEditorTest, ANameMadeForTheOldBrowserFollowsTheNewOne) {
    const BrowserTarget work{"chromium", "Work"};
    // The labels are computed rather than written out, so the test holds when their format
    // changes.
    const std::string was = TargetLabel::text(work, host.catalogValue);
    const std::string now = TargetLabel::text(BrowserTarget{"safari", "Default"}, host.catalogValue);
    // A name is rewritten only if it has one of the two generated forms and ends with the old
    // label. "Work in ... mostly" has text after the label, and the bare label has nothing before
    // it, so both count as the user's own.
    struct Case {
        std::string name, expected;
    } cases[] = {
        // The names rules made from the picker's choices get.
        {"Always open example.com in " + was, "Always open example.com in " + now},
        {"Links from Slack \u2014 #general \u2192 " + was, "Links from Slack \u2014 #general \u2192 " + now},
        // Names of the user's own stay.
        {"Work things", "Work things"},
        {"Work in " + was + " mostly", "Work in " + was + " mostly"},
        {was, was},
    };
    for (const auto& c : cases) {
        open(RuleDraft(c.name, true, RuleDraft::Kind::domain, "example.com", "", {RuleDraft::Action::Open{work}}));
        editor->chooseBrowserRow(2);  // Safari
        EXPECT_EQ(editor->draft().name, c.expected) << c.name;
    }
}

TEST_F(RuleEditorTest, OpenOptionsShowForTheirActionsAndSurviveASwitch) {
    editor->setActionChoice(Choice::open);
    EXPECT_TRUE(editor->showsNewWindow());
    // Set while the action is open, then carried through app and ignore, where the control is
    // hidden, to see that switching does not drop it.
    editor->draft().newWindow = true;
    EXPECT_FALSE(editor->showsBackground());
    editor->setActionChoice(Choice::app);
    EXPECT_FALSE(editor->showsNewWindow());
    // Nothing keeps a program behind on Linux: an app rule has no open options here.
    EXPECT_FALSE(editor->showsOpenOptions());
    editor->setActionChoice(Choice::ignore);
    EXPECT_FALSE(editor->showsOpenOptions());

    editor->draft().name = "Kept";
    editor->draft().value = "example.org";
    // Must stop on failure, since saved.back() needs an element.
    ASSERT_TRUE(editor->save());
    const Rule rule = saved.back().rule("id", std::nullopt);
    // The option reaches the finished rule even though its action is now ignore.
    EXPECT_EQ(rule.action.newWindow, true);
    // Never set, so it stays empty, which is different from a stored false.
    EXPECT_EQ(rule.action.background, std::nullopt);
    EXPECT_THAT(std::vector(RuleEditorModel::optionChoices.begin(), RuleEditorModel::optionChoices.end()),
                ElementsAre(std::nullopt, true, false));
}

TEST_F(RuleEditorTest, SaveShowsTheFirstProblemAndStaysOpen) {
    // Both the name and the condition are missing, and the name is reported first.
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(editor->error(), "Give the rule a name.");
    editor->draft().name = "Named";
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(editor->error(), "The condition is empty.");
    editor->draft().value = "example.org";
    EXPECT_TRUE(editor->save());
    // The two failed attempts added nothing, and the same editor could still save afterwards.
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(RuleEditorTest, ATemporaryRuleStartsADayAhead) {
    editor->setTemporary(true);
    // Counted from the host's clock, so the result is exact and does not depend on the time of the
    // run.
    EXPECT_EQ(editor->draft().expiresAt, host.clock + std::chrono::hours(24));
    editor->setTemporary(false);
    EXPECT_FALSE(editor->temporary());
}

TEST(RewriteFields, PreviewsTellWhatTheRewriteMakesOfALink) {
    // A blank sample gives no preview even though the empty host name is wrong too. "Unchanged."
    // covers a pattern that does not match as well as a rewrite with the same result. In the regex
    // case "/(a)$" matches "/a", and "/$1$1" turns it into "/aa".
    struct Case {
        URLRewrite rewrite;
        std::string sample;
        std::optional<std::string> preview;
    } cases[] = {
        {URLRewrite::host(""), "   ", std::nullopt},
        {URLRewrite::host(""), "https://example.org/", "\u26A0\uFE0E Enter the new host name."},
        {URLRewrite::host("a b"), "https://example.org/", "\u26A0\uFE0E A host name has no spaces or slashes."},
        {URLRewrite::regex("", ""), "https://example.org/", "\u26A0\uFE0E Not a valid regular expression."},
        {URLRewrite::host("example.net"), "example", "Not a full URL."},
        {URLRewrite::host("example.org"), "https://example.org/a", "Unchanged."},
        {URLRewrite::host("example.net"), " https://example.org/a ", "\u2192 https://example.net/a"},
        {URLRewrite::regex("/a$", "/b"), "https://example.org/x", "Unchanged."},
        {URLRewrite::regex("/(a)$", "/$1$1"), "https://example.org/a", "\u2192 https://example.org/aa"},
        {URLRewrite::stripPrefix("https://archive.example/"), "https://archive.example/https://example.org/",
         "\u2192 https://example.org/"},
    };
    for (const auto& c : cases) EXPECT_EQ(RewriteFields::preview(c.rewrite, c.sample), c.preview) << c.sample;
}

TEST(RewriteFields, AnotherKindStartsEmptyAndTheOtherRegexFieldIsKept) {
    using RewriteFields::Kind;
    const auto regex = URLRewrite::regex("p", "r");
    // Asking for the kind it already has returns the rewrite as it is, so selecting it again loses
    // no input.
    EXPECT_EQ(RewriteFields::withKind(regex, Kind::regex), regex);
    const auto prefix = RewriteFields::withKind(regex, Kind::prefix);
    EXPECT_EQ(prefix, URLRewrite::stripPrefix(""));
    // The earlier pattern does not come back: a change of kind forgets the old fields for good.
    EXPECT_EQ(RewriteFields::withKind(prefix, Kind::regex), URLRewrite::regex("", ""));
    // Each setter changes one field and carries over the other, so the two can be edited in any
    // order.
    EXPECT_EQ(RewriteFields::withPattern(regex, "q"), URLRewrite::regex("q", "r"));
    EXPECT_EQ(RewriteFields::withReplacement(regex, "s"), URLRewrite::regex("p", "s"));
}

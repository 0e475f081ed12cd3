// The model's write side (settings and rules changes, reload, the questions before
// deleting) and the picker's outcomes carried out through the router.
#include "AppFakes.hpp"

#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "app/Picker/PanelPickerQueue.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/Links.hpp"
#include "support/RequireTool.hpp"

#include <QApplication>
#include <QKeyEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using qgtest::entryFor;
using qgtest::ModelFixture;
using qgtest::url;
using qgtest::waitFor;
using qgtest::writeFile;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> ruleIDs(const RuleSet& rules) {
    std::vector<std::string> ids;
    for (const auto& rule : rules.rules) ids.push_back(rule.id);
    return ids;
}

std::string rule(const std::string& id, const std::string& host, const std::string& extra = "") {
    return R"({"id": ")" + id + R"(", "name": "Rule )" + id + R"(", "enabled": true, "match": {"host": ")" + host +
           R"("}, "action": {"open": {"browser": "fakebrowser"}})" + extra + "}";
}

// A started model whose first index is in place.
AppModel& started(ModelFixture& f) {
    auto& model = f.make();
    model.start();
    EXPECT_TRUE(f.settle());
    return model;
}

// A link the picker is asked about, as the model's queue holds it.
PickerRequest asked(ModelFixture& f, const std::string& link) {
    const size_t before = f.picker->held().size();
    f.model->handle(*AppURLCommand::parse(url("quillgate://pick?url=" + link)), std::nullopt);
    EXPECT_TRUE(f.settle());
    EXPECT_EQ(f.picker->held().size(), before + 1);
    return f.picker->held().back();
}

BrowserTarget target(const std::string& browser) {
    BrowserTarget t;
    t.browser = browser;
    return t;
}

}  // namespace

TEST(AppModelChanges, SettingsChangesSaveAndActOnlyWhenSomethingChanged) {
    ModelFixture f;
    auto& model = started(f);
    const fs::path file = f.dir / "data" / "settings.json";
    struct Case {
        const char* what;
        std::function<void(AppSettings&)> change;
        std::vector<std::string> effects;
        int rebuilds;
    } cases[] = {
        {"a switch set to its value", [](AppSettings& s) { s.alwaysAsk = s.alwaysAsk; }, {}, 0},
        {"always ask", [](AppSettings& s) { s.alwaysAsk = !s.alwaysAsk; }, {}, 0},
        {"the launcher hot key", [](AppSettings& s) { s.launcherHotkey = false; }, {"hotKeys"}, 0},
        {"copied-link cleaning", [](AppSettings& s) { s.cleanCopiedLinks = true; }, {"clipboard on"}, 0},
        {"Safari's history", [](AppSettings& s) { s.useSafariHistory = true; }, {"refresher"}, 1},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        f.background->calls.clear();
        const int builds = f.background->builds();
        const AppSettings before = model.config().settings();
        model.updateSettings(c.change);
        ASSERT_TRUE(f.settle()) << c.what;
        const bool changed = !(model.config().settings() == before);
        EXPECT_EQ(fs::exists(file), changed) << c.what;
        if (changed) {
            EXPECT_EQ(AppSettings::load(file), model.config().settings()) << c.what;
        }
        EXPECT_EQ(f.background->calls, c.effects) << c.what;
        EXPECT_EQ(f.background->builds() - builds, c.rebuilds) << c.what;
        EXPECT_EQ(model.routing().router()->state().settings, model.config().settings()) << c.what;
    }
    EXPECT_TRUE(model.config().settings().cleanCopiedLinks && model.config().settings().useSafariHistory);

    // Two changes at once reach the router in order.
    model.setAlternativeBrowser(target("fakebrowser"));
    model.setAlternativeBrowser(std::nullopt);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(model.routing().router()->state().settings.alternativeBrowser, std::nullopt);
    EXPECT_TRUE(f.alerts->shown.empty());
}

TEST(AppModelChanges, AFailedSaveIsShownAndTheChangeHoldsAllTheSame) {
    ModelFixture f;
    f.write("rules.json", R"({"version": 1, "rules": [)" + rule("R1", "example.org") + "]}");
    auto& model = started(f);
    // The data folder is gone and a file stands in its place: nothing can be written.
    fs::rename(f.dir / "data", f.dir / "moved");
    qgtest::writeFile(f.dir / "data", "");

    model.updateSettings([](AppSettings& s) { s.alwaysAsk = !s.alwaysAsk; });
    model.updateRules([](RuleSet& rules) { rules.rules.clear(); });
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(waitFor([&] { return f.alerts->shown.size() == 2; })) << ::testing::PrintToString(f.alerts->shown);
    EXPECT_THAT(f.alerts->shown[0], StartsWith("failure: Could not save settings | "));
    EXPECT_THAT(f.alerts->shown[1], StartsWith("failure: Could not save rules | "));
    EXPECT_GT(f.alerts->shown[0].size(), std::string("failure: Could not save settings | ").size());
    EXPECT_NE(model.config().settings().alwaysAsk, AppSettings().alwaysAsk);
    EXPECT_EQ(model.routing().router()->state().settings, model.config().settings());
    EXPECT_TRUE(model.config().rules().rules.empty());
    EXPECT_TRUE(model.routing().router()->state().rules.rules.empty());
    // The unsaved change is what the next writer starts from.
    EXPECT_TRUE(model.routing().router()->rulesStore()->current().rules.empty());
}

TEST(AppModelChanges, RuleChangesRewriteTheFileDropExpiredRulesAndKeepRememberedOnes) {
    ModelFixture f;
    f.write("rules.json", R"({"version": 1, "rules": [)" + rule("R1", "example.org") + ", " +
                              rule("OLD", "old.example", R"(, "expiresAt": "2021-01-01T00:00:00Z")") + "]}");
    auto& model = started(f);
    const fs::path file = f.dir / "data" / "rules.json";

    // A change that does nothing still writes the file, without the expired rule.
    fs::remove(file);
    model.updateRules([](RuleSet&) {});
    EXPECT_EQ(ruleIDs(RuleSet::load(file)), std::vector<std::string>{"R1"});
    EXPECT_EQ(ruleIDs(model.config().rules()), std::vector<std::string>{"R1"});

    // A rule the router has just remembered is kept by the next change of the model.
    model.routing().router()->rulesStore()->modify([](const RuleSet& current) {
        RuleSet next = current;
        Rule remembered;
        remembered.id = "R2";
        remembered.name = "remembered";
        remembered.match.value = Matcher::Host{"remembered.example"};
        remembered.action = RuleAction(RuleActionKind::ignore());
        next.rules.push_back(remembered);
        return next;
    });
    model.updateRules([](RuleSet& rules) { rules.rules.front().enabled = false; });
    ASSERT_TRUE(f.settle());
    const std::vector<std::string> both{"R1", "R2"};
    EXPECT_EQ(ruleIDs(RuleSet::load(file)), both);
    EXPECT_EQ(ruleIDs(model.config().rules()), both);
    EXPECT_EQ(model.routing().router()->state().rules, model.config().rules());
    EXPECT_FALSE(model.config().rules().rules.front().enabled);
}

TEST(AppModelChanges, QuestionsChangeNothingUnlessAnsweredWithTheirAction) {
    ModelFixture f;
    f.write("rules.json", R"({"version": 1, "rules": [)" + rule("R1", "example.org") + "]}");
    auto& model = started(f);
    const fs::path rulesFile = f.dir / "data" / "rules.json";
    const fs::path settingsFile = f.dir / "data" / "settings.json";
    auto& shown = f.alerts->shown;
    const Rule first = model.config().rules().rules.front();

    fs::remove(rulesFile);
    model.confirmDeleteRule(first);  // Cancel
    EXPECT_EQ(shown.back(), "question: Delete the rule \u201CRule R1\u201D?");
    EXPECT_FALSE(fs::exists(rulesFile));
    EXPECT_EQ(model.config().rules().rules.size(), 1u);
    f.alerts->answers = {true};
    model.confirmDeleteRule(first);
    EXPECT_TRUE(model.config().rules().rules.empty());
    EXPECT_TRUE(RuleSet::load(rulesFile).rules.empty());

    // The log is cleared only when asked to.
    model.routing().receive({.url = url("https://example.org/a")});
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(model.routing().entries().size(), 1u);
    model.routing().confirmClearLog();  // Cancel
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(model.routing().entries().size(), 1u);
    f.alerts->answers = {true};
    model.routing().confirmClearLog();
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(model.routing().entries().empty());
    EXPECT_EQ(shown.back(), "question: Clear QuillGate's link history?");

    // Switching the history on while it is on asks nothing; switching it off asks first.
    const size_t questions = shown.size();
    model.setKeepHistory(true);
    EXPECT_EQ(shown.size(), questions);
    model.setKeepHistory(false);  // Cancel
    EXPECT_EQ(shown.back(), "question: Stop keeping a history of links?");
    EXPECT_TRUE(model.config().settings().keepHistory);
    EXPECT_FALSE(fs::exists(settingsFile));
    f.alerts->answers = {true};
    model.setKeepHistory(false);
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(model.config().settings().keepHistory);
    EXPECT_FALSE(model.routing().router()->state().settings.keepHistory);
    EXPECT_FALSE(AppSettings::load(settingsFile).keepHistory);
}

TEST(AppModelChanges, ReloadReadsEveryFileAgainAndPushesIt) {
    ModelFixture f;
    auto& model = started(f);
    f.write("settings.json", R"({"alwaysAsk": true, "launcherHotkey": false})");
    f.write("rules.json", R"({"version": 1, "rules": [)" + rule("R9", "example.org") + "]}");
    f.background->calls.clear();
    const int builds = f.background->builds();

    model.reload();
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(model.config().settings().launcherHotkey);
    EXPECT_EQ(model.routing().router()->state().settings, model.config().settings());
    EXPECT_EQ(ruleIDs(model.config().rules()), std::vector<std::string>{"R9"});
    EXPECT_EQ(model.routing().router()->state().rules, model.config().rules());
    EXPECT_EQ(model.routing().router()->rulesStore()->current(), model.config().rules());
    EXPECT_EQ(f.background->calls, (std::vector<std::string>{"hotKeys", "clipboard off", "refresher"}));
    EXPECT_EQ(f.background->builds() - builds, 1);
}

TEST(AppModelChanges, HandEditsMadeWhileRunningSurviveTheNextSave) {
    ModelFixture f;
    f.write("rules.json", R"({"version": 1, "rules": [)" + rule("R1", "example.org") + "]}");
    auto& model = started(f);

    // While it runs, the user adds a rule and a setting with an editor.
    f.write("rules.json",
            R"({"version": 1, "rules": [)" + rule("R1", "example.org") + ", " + rule("HAND", "hand.example") + "]}");
    f.write("settings.json", R"({"dryRun": true})");

    auto request = asked(f, "https://docs.example.net/x");
    model.outcomes().choose(request,
                            {.url = request.url, .target = target("fakebrowser"), .remember = RememberScope::host()});
    ASSERT_TRUE(f.settle());
    const RuleSet saved = RuleSet::load(f.dir / "data" / "rules.json");
    ASSERT_EQ(saved.rules.size(), 3u);
    EXPECT_EQ(saved.rules[0].match, Matcher::host("docs.example.net"));  // the remembered choice
    EXPECT_EQ(ruleIDs(saved), (std::vector<std::string>{saved.rules[0].id, "R1", "HAND"}));
    EXPECT_EQ(model.config().rules(), saved);

    model.updateSettings([](AppSettings& s) { s.alwaysAsk = false; });
    ASSERT_TRUE(f.settle());
    const AppSettings settings = AppSettings::load(f.dir / "data" / "settings.json");
    EXPECT_TRUE(settings.dryRun);
    EXPECT_FALSE(settings.alwaysAsk);
    EXPECT_EQ(model.config().settings(), settings);
    EXPECT_EQ(model.routing().router()->state().settings, settings);
    EXPECT_TRUE(f.notifier->shown.empty());
}

TEST(AppModelChanges, AHandEditIsTakenAtOnceAndOneThatDoesNotReadHoldsBackEveryChangeOfItsFile) {
    ModelFixture f;
    const fs::path data = f.dir / "data";
    const std::string three = rule("A", "a.example") + ",\n" + rule("B", "b.example") + ",\n" + rule("C", "c.example");
    f.write("rules.json", R"({"version": 1, "rules": [)"
                          "\n" +
                              three + "\n]}");
    auto& model = started(f);
    ASSERT_TRUE(f.notifier->shown.empty());

    // A rule added with an editor reaches the router without a reload.
    const std::string four = three + ",\n" + rule("HAND", "hand.example");
    f.write("rules.json", R"({"version": 1, "rules": [)"
                          "\n" +
                              four + "\n]}");
    ASSERT_TRUE(waitFor([&] { return model.routing().router()->state().rules.rules.size() == 4; }));
    EXPECT_EQ(ruleIDs(model.config().rules()), (std::vector<std::string>{"A", "B", "C", "HAND"}));
    f.write("settings.json", R"({"dryRun": true})");
    ASSERT_TRUE(waitFor([&] { return model.routing().router()->state().settings.dryRun; }));
    EXPECT_TRUE(model.config().settings().dryRun);

    // A trailing comma: the four rules stay in effect, and the user is told where and
    // until when, by a notification that stays.
    const std::string broken = R"({"version": 1, "rules": [)"
                               "\n" +
                               four + ",\n]}";
    f.write("rules.json", broken);
    ASSERT_TRUE(waitFor([&] { return model.config().rulesProblem().has_value(); }));
    const auto problem = *model.config().rulesProblem();
    EXPECT_EQ(problem.file, data / "rules.json");
    EXPECT_THAT(problem.problem, StartsWith("line 6, column 1: syntax error"));
    EXPECT_THAT(problem.consequence, StartsWith("Until it is fixed, QuillGate goes on with the 4 rules it had."));
    EXPECT_EQ(model.routing().router()->state().rules.rules.size(), 4u);
    ASSERT_EQ(f.notifier->untilRead, std::vector<std::string>{"rules.json"});
    EXPECT_THAT(f.notifier->shown.back(), StartsWith("QuillGate could not read rules.json | line 6, column 1: "));
    EXPECT_THAT(model.config().loadErrors(), Contains(StartsWith("rules.json: line 6, column 1: ")));

    // A change made in the window, and a choice remembered in the picker, are refused;
    // the file stays as the user left it.
    model.updateRules([](RuleSet& rules) { rules.rules.pop_back(); });
    ASSERT_TRUE(waitFor([&] { return !f.alerts->shown.empty(); }));
    EXPECT_THAT(f.alerts->shown.back(), StartsWith("failure: Could not save rules | rules.json does not read: line 6"));
    EXPECT_THAT(f.alerts->shown.back(), HasSubstr("goes on with the 4 rules it had"));
    auto request = asked(f, "https://docs.example.net/x");
    model.outcomes().choose(request,
                            {.url = request.url, .target = target("fakebrowser"), .remember = RememberScope::host()});
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(waitFor([&] { return f.alerts->shown.size() == 2; }));
    EXPECT_THAT(f.alerts->shown.back(),
                StartsWith("failure: Could not remember your choice | rules.json does not read: line 6"));
    EXPECT_EQ(model.config().rules().rules.size(), 4u);
    EXPECT_EQ(qgtest::readFile(data / "rules.json"), broken);
    EXPECT_FALSE(fs::exists(data / "rules.json.corrupt"));
    EXPECT_EQ(f.notifier->untilRead.size(), 1u);  // told once, however often the folder changes

    // Fixed by hand: taken, the notification withdrawn, and changes go through again.
    f.write("rules.json", R"({"version": 1, "rules": [)"
                          "\n" +
                              three + "\n]}");
    ASSERT_TRUE(waitFor([&] { return !model.config().rulesProblem(); }));
    EXPECT_EQ(f.notifier->withdrawn, std::vector<std::string>{"rules.json"});
    EXPECT_EQ(ruleIDs(model.config().rules()), (std::vector<std::string>{"A", "B", "C"}));
    model.updateRules([](RuleSet& rules) { rules.rules.pop_back(); });
    EXPECT_EQ(ruleIDs(RuleSet::load(data / "rules.json")), (std::vector<std::string>{"A", "B"}));

    // The settings the same way.
    f.write("settings.json", R"({"alwaysAsk": "yes"})");
    ASSERT_TRUE(waitFor([&] { return model.config().settingsProblem().has_value(); }));
    EXPECT_THAT(model.config().settingsProblem()->problem, HasSubstr(R"(key "alwaysAsk": type must be boolean)"));
    model.updateSettings([](AppSettings& s) { s.openInBackground = !s.openInBackground; });
    ASSERT_TRUE(waitFor([&] { return f.alerts->shown.size() == 3; }));
    EXPECT_THAT(f.alerts->shown.back(), StartsWith("failure: Could not save settings | settings.json does not read"));
    EXPECT_EQ(qgtest::readFile(data / "settings.json"), R"({"alwaysAsk": "yes"})");
    EXPECT_TRUE(model.config().settings().dryRun);
    EXPECT_FALSE(fs::exists(data / "settings.json.corrupt"));
}

TEST(AppModelChanges, AHandEditIsSeenHoweverTheEditorSavesIt) {
    // Editors that keep a backup or save atomically write a new file and rename it over
    // the old one; a dotfiles set-up links rules.json to a file in another folder, where
    // the editor works. Nothing else changes in the data folder meanwhile.
    struct Case {
        const char* name;
        bool linked;
        std::function<void(const fs::path& rules, const std::string& text)> save;
    };
    const std::vector<Case> cases{
        {"written to a copy and renamed", false,
         [](const fs::path& rules, const std::string& text) {
             writeFile(rules.parent_path() / ".rules.json.swp", text);
             fs::rename(rules.parent_path() / ".rules.json.swp", rules);
         }},
        {"old file kept as a backup", false,
         [](const fs::path& rules, const std::string& text) {
             fs::rename(rules, rules.string() + "~");
             writeFile(rules, text);
         }},
        {"linked into another folder, renamed there", true,
         [](const fs::path& rules, const std::string& text) {
             const fs::path target = fs::read_symlink(rules);
             writeFile(target.parent_path() / "rules.json.new", text);
             fs::rename(target.parent_path() / "rules.json.new", target);
         }},
        {"linked into another folder, written in place", true,
         [](const fs::path& rules, const std::string& text) { writeFile(fs::read_symlink(rules), text); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        const fs::path rules = f.dir.path / "data" / "rules.json";
        const std::string one = R"({"version": 1, "rules": [)" + rule("A", "a.example") + "]}";
        if (c.linked) {
            const fs::path dotfiles = f.dir.path / "dotfiles";
            fs::create_directories(dotfiles);
            writeFile(dotfiles / "rules.json", one);
            fs::create_directories(rules.parent_path());
            fs::create_symlink(dotfiles / "rules.json", rules);
        } else {
            f.write("rules.json", one);
        }
        auto& model = started(f);
        ASSERT_EQ(ruleIDs(model.config().rules()), std::vector<std::string>{"A"});

        c.save(rules, R"({"version": 1, "rules": [)" + rule("A", "a.example") + ", " + rule("B", "b.example") + "]}");
        EXPECT_TRUE(waitFor([&] { return model.routing().router()->state().rules.rules.size() == 2; }));
        EXPECT_EQ(ruleIDs(model.config().rules()), (std::vector<std::string>{"A", "B"}));
    }
}

TEST(AppModelOutcomes, AFailedChoiceIsShownAndRememberedRulesAreReadBack) {
    ModelFixture f;
    auto& model = started(f);

    // Remembering for a private window makes no rule; the rules are read back all the same.
    auto quiet = asked(f, "https://private.example/a");
    model.outcomes().choose(
        quiet,
        {.url = quiet.url, .target = target("fakebrowser"), .remember = RememberScope::host(), .privateMode = true});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(entryFor(model, "https://private.example/a")->status, DecisionStatus::picked);
    EXPECT_TRUE(model.config().rules().rules.empty());

    f.runner->failure = "the display went away";
    auto request = asked(f, "https://docs.example.net/x");
    int rulesNotified = 0;
    QObject::connect(&model.config(), &ModelConfig::rulesChanged, [&] { ++rulesNotified; });
    model.outcomes().choose(request,
                            {.url = request.url, .target = target("fakebrowser"), .remember = RememberScope::host()});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.alerts->shown, std::vector<std::string>{"failure: Could not open https://docs.example.net/x in Fake "
                                                        "Browser | the display went away"});
    EXPECT_EQ(entryFor(model, "https://docs.example.net/x")->status, DecisionStatus::failed);
    // The router made the rule before the launch failed.
    EXPECT_EQ(model.config().rules().rules.size(), 1u);
    EXPECT_EQ(rulesNotified, 1);
}

TEST(AppModelOutcomes, ABouncedTabIsClosedOnlyWhenTheLinkOpenedSomewhereElse) {
    ModelFixture f;
    // A browser of the same program with two profiles of its own.
    const auto work = f.dir / "work-data";
    qgtest::writeFile(work / "Local State",
                      R"({"profile": {"info_cache": {"Default": {"name": "Home"}, "Profile 1": {"name": "Work"}}}})");
    f.write("browsers.json", R"([{"id": "work-browser", "name": "Work", "family": "chromium",
        "appPath": "/opt/fake/browser", "dataDir": ")" +
                                 work.string() + R"(", "explicitUserDataDir": true}])");
    auto& model = started(f);
    ASSERT_EQ(model.config().catalog().browser("work-browser")->profiles.size(), 2u);

    struct Case {
        const char* what;
        std::string from, to;
        bool overDevTools;  // the tab was read over DevTools
        bool fails;
        bool closed;
    } cases[] = {
        {"opened in another browser", "org.other.Browser", "fakebrowser", true, false, true},
        {"back in its browser, which has no profiles", "fakebrowser", "fakebrowser", true, false, false},
        {"in another profile of its browser", "work-browser", "work-browser", true, false, true},
        {"the opening failed", "org.other.Browser", "fakebrowser", true, true, false},
        // No script closes it: such a tab stays open.
        {"a tab out of DevTools' reach", "org.other.Browser", "fakebrowser", false, false, false},
    };
    size_t closed = 0;
    int n = 0;
    for (const auto& c : cases) {
        const std::string link = "https://bounce.example/" + std::to_string(++n);
        auto request = asked(f, link);
        Bounce::Tab tab(c.from, "7", url(link));
        if (c.overDevTools) tab.devTools = Bounce::DevToolsTab{9222, "TAB" + std::to_string(n)};
        model.outcomes().bounces().emplace(request.id, tab);
        f.runner->failure = c.fails ? std::optional<std::string>("refused") : std::nullopt;
        model.outcomes().choose(request, {.url = request.url, .target = target(c.to)});
        ASSERT_TRUE(f.settle()) << c.what;
        EXPECT_TRUE(model.outcomes().bounces().empty()) << c.what;
        if (c.closed) {
            ++closed;
            ASSERT_TRUE(waitFor([&] { return f.tabs.closed().size() == closed; })) << c.what;
            EXPECT_EQ(f.tabs.closed().back(), *tab.devTools) << c.what;
        }
        EXPECT_EQ(f.tabs.closed().size(), closed) << c.what;
    }

    // Dismissing the picker forgets the tab and leaves it open.
    auto dismissed = asked(f, "https://bounce.example/dismissed");
    Bounce::Tab open("org.other.Browser", "7", dismissed.url);
    open.devTools = Bounce::DevToolsTab{9222, "OPEN"};
    model.outcomes().bounces().emplace(dismissed.id, open);
    model.outcomes().cancel(dismissed, std::string("link copied to the clipboard, not opened"));
    EXPECT_TRUE(model.outcomes().bounces().empty());
    ASSERT_TRUE(f.settle());
    const LogEntry* entry = entryFor(model, "https://bounce.example/dismissed");
    EXPECT_EQ(entry->status, DecisionStatus::cancelled);
    EXPECT_EQ(entry->trace.back(), "link copied to the clipboard, not opened");
    EXPECT_EQ(f.tabs.closed().size(), closed);
}

TEST(AppModelOutcomes, AWindowChoiceUsesDevToolsWhenItCanAndTheRouterOtherwise) {
    struct Case {
        const char* what;
        bool reachable;  // the window has a DevTools reference
        bool dryRun;
        std::optional<std::string> devToolsFailure;
        bool devToolsAsked;
        std::string lastTrace;
    } cases[] = {
        {"no DevTools reference", false, false, std::nullopt, false, ""},
        {"opened over DevTools", true, false, std::nullopt, true, "tab opened over DevTools"},
        {"DevTools failed", true, false, "timed out after 10 s", true,
         "the chosen window could not be used (timed out after 10 s), opened in a new tab"},
        {"dry run", true, true, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        if (c.dryRun) f.write("settings.json", R"({"dryRun": true})");
        int asks = 0;
        std::chrono::milliseconds limit{0};
        f.devTools = [&](const URL&, const CDP::WindowRef&, std::chrono::milliseconds l) -> std::vector<std::string> {
            ++asks;
            limit = l;
            if (c.devToolsFailure) throw std::runtime_error(*c.devToolsFailure);
            return {"tab opened over DevTools"};
        };
        auto& model = started(f);
        auto request = asked(f, "https://windows.example/a");
        OpenWindows::Entry entry;
        entry.window = OpenWindows::Window("fakebrowser", 42, "Inbox", false, {{"Inbox", "https://mail.example/"}},
                                           std::nullopt, 1);
        entry.browser = "fakebrowser";
        if (c.reachable) entry.window.cdp = CDP::WindowRef{9222, 4242, 42, "TAB", std::nullopt};

        model.outcomes().chooseWindow(request, request.url, entry);
        ASSERT_TRUE(f.settle()) << c.what;
        EXPECT_EQ(asks, c.devToolsAsked ? 1 : 0) << c.what;
        if (c.devToolsAsked) {
            EXPECT_EQ(limit, std::chrono::seconds(10)) << c.what;
        }
        const bool overDevTools = c.devToolsAsked && !c.devToolsFailure;
        EXPECT_EQ(f.desktop.activations, overDevTools ? std::vector<pid_t>{4242} : std::vector<pid_t>{}) << c.what;
        // Without DevTools the router opens a new tab of the window's browser.
        EXPECT_EQ(f.runner->plans().size(), overDevTools || c.dryRun ? 0u : 1u) << c.what;
        const LogEntry* logged = entryFor(model, "https://windows.example/a");
        EXPECT_EQ(logged->status, DecisionStatus::picked) << c.what;
        if (!c.lastTrace.empty()) {
            EXPECT_THAT(logged->trace, Contains(c.lastTrace)) << c.what;
        }
        EXPECT_TRUE(f.alerts->shown.empty()) << c.what;
    }
}

// The model's own way to a window listed over DevTools, against a real browser.
TEST(AppModelOutcomes, AWindowListedOverDevToolsGetsTheLink) {
    QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program);
    qgtest::HeadlessChromium browser;
    auto port = browser.devToolsPort();
    ASSERT_TRUE(port);
    const auto limit = qgtest::patience;
    CDP::Session::open({.port = *port}, CDP::deadlineAfter(limit))
        .call("Target.createTarget", {{"url", "about:blank#second"}, {"newWindow", true}});
    std::optional<OpenWindows::Window> second;
    for (auto& [window, context] : CDP::windows(CDP::list({.port = *port}, limit), "fakebrowser", *port, browser.pid()))
        if (window.tabs.front().url == "about:blank#second") second = window;
    ASSERT_TRUE(second);

    ModelFixture f;  // no DevTools stand-in: the model's own client
    auto& model = started(f);
    auto request = asked(f, "http://127.0.0.1:9/chosen");
    model.outcomes().chooseWindow(request, request.url,
                                  OpenWindows::Entry{*second, "fakebrowser", WindowAttribution::Result::noProfiles()});
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(
        waitFor([&] { return entryFor(model, "http://127.0.0.1:9/chosen")->status == DecisionStatus::picked; }));

    EXPECT_THAT(entryFor(model, "http://127.0.0.1:9/chosen")->trace,
                Contains("opened through DevTools (port " + std::to_string(*port) + ")"));
    EXPECT_TRUE(f.runner->plans().empty());
    EXPECT_EQ(f.desktop.activations, std::vector<pid_t>{browser.pid()});
    // The new tab is in the chosen window. Nothing answers on port 9, so the tab may
    // already show the browser's error page under another address: count the tabs.
    std::size_t tabs = 0;
    for (const auto& [window, context] :
         CDP::windows(CDP::list({.port = *port}, limit), "fakebrowser", *port, browser.pid()))
        if (window.windowID == second->windowID) tabs = window.tabs.size();
    EXPECT_EQ(tabs, 2u);
}

// The model's own picker: a queue of links shown one at a time, answered by keys.
TEST(AppModelOutcomes, ThePickerPanelHandsTheUsersAnswersToTheRouter) {
    ModelFixture f;
    f.panel = true;
    auto& model = started(f);
    auto& picker = dynamic_cast<PanelPickerQueue&>(model.picker()).controller();
    std::vector<std::string> events;
    picker.log = [&](const std::string& line) { events.push_back(line); };
    model.handle(*AppURLCommand::parse(url("quillgate://pick?url=https://one.example/&url=https://two.example/")),
                 std::nullopt);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(picker.panel() && picker.panel()->isVisible());
    EXPECT_EQ(picker.queue().size(), 2u);

    // A key goes to the panel's focused widget, as the window system sends it.
    auto press = [&](int key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QWidget* focused = picker.panel()->focusWidget();
        QApplication::sendEvent(focused ? focused : picker.panel(), &event);
    };
    press(Qt::Key_Escape, {});
    ASSERT_TRUE(picker.panel());
    EXPECT_EQ(picker.state()->request.url.absoluteString(), "https://two.example/");
    press(Qt::Key_1, "1");
    EXPECT_FALSE(picker.panel());
    ASSERT_TRUE(f.settle());

    EXPECT_EQ(entryFor(model, "https://one.example/")->status, DecisionStatus::cancelled);
    EXPECT_EQ(entryFor(model, "https://two.example/")->status, DecisionStatus::picked);
    ASSERT_EQ(f.runner->plans().size(), 1u);
    EXPECT_EQ(f.runner->plans()[0].arguments.back(), "https://two.example/");
    EXPECT_EQ(events.back(), "picked 1 remember=none private=0");
}

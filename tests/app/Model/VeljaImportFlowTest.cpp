/*
 * Drives the import of another program's property list through a real model, with scripted answers
 * in place of its windows. Each test places files in a temporary home folder, sets the answers,
 * starts an import, and then compares what the windows were given with what settings.json and
 * rules.json hold on disk. The scripted windows answer at once, so an import has run to its end
 * when the call returns and the checks need no waiting. The last test enters through the settings
 * window's button instead of the model.
 */
#include "AppFakes.hpp"
#include "TestSupport.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "app/Settings/GeneralTab.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Settings/SettingsWindowController.hpp"
#include "support/CatalogTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>

#include <functional>

using namespace qg;
using namespace qgtest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Answers the import's windows as the test says and records what they showed.
class ScriptedDialogs : public ImportDialogs {
  public:
    // The answers are set before the import that needs them. These defaults let an import through:
    // the offer is accepted, a failure leads on to the chooser, and the preview is applied.
    bool acceptOffer = true;
    FailureAnswer onFailure = FailureAnswer::chooseFile;
    // Empty stands for a chooser closed without a file.
    std::optional<std::filesystem::path> chosen;
    bool applyPreview = true;
    // Called inside preview(), after the preview is recorded and before it is answered. What it
    // changes is therefore missing from the recorded text, but is in place when the import goes on
    // to apply.
    std::function<void()> whilePreviewIsOpen;

    // From here on, what the windows showed, in the order of the calls; the lists grow over all
    // imports of a test.
    int offers = 0;
    std::vector<std::string> failures;
    std::vector<std::filesystem::path> chooserFolders;
    std::vector<std::string> chooserNotes;
    struct Preview {
        std::string informative, lines;
        bool canApply;
    };
    std::vector<Preview> previews;
    std::vector<std::string> results;

    bool offer(const std::string&, const std::string&, const std::string&, const std::string&) override {
        ++offers;
        return acceptOffer;
    }
    FailureAnswer failure(const std::string&, const std::string& informative) override {
        failures.push_back(informative);
        return onFailure;
    }
    std::optional<std::filesystem::path> chooseFile(const std::string&, const std::string& note,
                                                    const std::filesystem::path& folder) override {
        chooserFolders.push_back(folder);
        chooserNotes.push_back(note);
        // The file is handed out once and chosen is left empty. Otherwise a flow that asks again
        // after a file it cannot read would be given the same file each time.
        return std::exchange(chosen, std::nullopt);
    }
    bool preview(const std::string&, const std::string& informative, const std::string& lines, bool canApply) override {
        previews.push_back({informative, lines, canApply});
        if (whilePreviewIsOpen) whilePreviewIsOpen();
        // A preview that cannot be applied is refused even with applyPreview set, as its window
        // has no button to agree with.
        return applyPreview && canApply;
    }
    void showResult(const std::string&, const std::string& informative) override { results.push_back(informative); }
};

// Velja's settings: HTTPS forced, one rule for a browser of the catalog.
constexpr const char* veljaXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>forceHTTPS</key><true/>
  <key>rules</key><array><dict>
    <key>title</key><string>Work</string>
    <key>browser</key><string>org.example.Browser</string>
    <key>matchers</key><array><dict><key>kind</key><string>hostSuffix</string>
      <key>pattern</key><string>work.example</string></dict></array>
  </dict></array>
</dict></plist>)";

struct ImportFixture : ModelFixture {
    // Not owned: the object moves into importDialogs, and this pointer keeps access to the script
    // and records. Null until makeModel() has run.
    ScriptedDialogs* dialogs = nullptr;
    // The base class is built first, so dir exists when HOME is pointed at it. The default file
    // and the chooser's starting folder then lie in the temporary folder and not in the home of
    // whoever runs the tests.
    ScopedEnvironment home{{{"HOME", dir.path.string()}}};

    // Browsers and dialogs have to be in the fixture before make() builds the model from it.
    AppModel& makeModel() {
        moreBrowsers = {"org.example.Browser"};
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        importDialogs = std::move(d);
        return make();
    }
};

}  // namespace

TEST(VeljaImportFlowTest, ChosenFileIsPreviewedAndAppliedOverChangesMadeMeanwhile) {
    ImportFixture f;
    AppModel& model = f.makeModel();
    auto copy = f.dir.write("Downloads/velja.plist", veljaXML);
    f.dialogs->chosen = copy;
    // The user changes a setting while the preview is open.
    f.dialogs->whilePreviewIsOpen = [&] { model.updateSettings([](AppSettings& s) { s.dryRun = true; }); };

    // Nothing is at the default place, so the import gets its file from the chooser, which hands
    // out the copy set above.
    model.importFromVelja(VeljaPreferences::defaultFile());  // no copy there
    // Velja's folders do not exist here: no failure, the chooser opens in the home folder
    // and says where the file is on the Mac.
    EXPECT_TRUE(f.dialogs->failures.empty());
    EXPECT_EQ(f.dialogs->chooserFolders, std::vector{f.dir.path});
    ASSERT_EQ(f.dialogs->chooserNotes.size(), 1u);
    EXPECT_THAT(
        f.dialogs->chooserNotes[0],
        HasSubstr("~/Library/Containers/com.tolvaskar.Velja/Data/Library/Preferences/com.tolvaskar.Velja.plist"));
    ASSERT_EQ(f.dialogs->previews.size(), 1u);
    // The forced HTTPS setting and the one rule make the 2, each with its own + line below.
    EXPECT_EQ(f.dialogs->previews[0].informative,
              "2 change(s) marked + will be made. Existing rules are kept; Velja is not changed.");
    EXPECT_EQ(f.dialogs->previews[0].lines,
              "+ Open http:// links with https://: On.\n"
              "+ New rule “Work (from Velja)” (*.work.example → org.example.Browser).");

    // Loaded from disk, not asked of the model, so this also shows that the import was saved.
    auto settings = AppSettings::load(f.paths().settings());
    EXPECT_TRUE(settings.forceHTTPS);
    EXPECT_TRUE(settings.dryRun);  // not reverted by the import
    auto rules = RuleSet::load(f.paths().rules());
    ASSERT_EQ(rules.rules.size(), 1u);
    EXPECT_EQ(rules.rules[0].name, "Work (from Velja)");
    EXPECT_EQ(f.dialogs->results, std::vector<std::string>{"2 change(s) imported."});

    // Importing again finds nothing to change and applies nothing.
    model.importFromVelja(copy);
    // The change made during the preview runs again here, but dryRun is already true. With
    // canApply false the preview is declined, so the list of results stays at one.
    ASSERT_EQ(f.dialogs->previews.size(), 2u);
    EXPECT_FALSE(f.dialogs->previews[1].canApply);
    EXPECT_EQ(f.dialogs->previews[1].informative, "Your QuillGate settings already match Velja’s. Nothing to change.");
    EXPECT_EQ(RuleSet::load(f.paths().rules()).rules.size(), 1u);
    EXPECT_EQ(f.dialogs->results.size(), 1u);
}

TEST(VeljaImportFlowTest, ProgramsAreLookedForByTheirDesktopEntries) {
    ImportFixture f;
    AppModel& model = f.makeModel();
    // The first rule's Mac identifier finds this entry and is shown as slack. The second finds
    // none, keeps its identifier and gets the ! line.
    f.desktop.installed = {"slack"};
    auto rule = [](const char* title, const char* source) {
        return std::string("<dict><key>title</key><string>") + title +
               "</string><key>browser</key><string>org.example.Browser</string>"
               "<key>sourceApps</key><array><string>" +
               source + "</string></array></dict>";
    };
    model.importFromVelja(f.dir.write("velja.plist", std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>rules</key><array>)") + rule("Slack", "com.tinyspeck.slackmacgap") +
                                                         rule("Mail", "com.apple.mail") + "</array></dict></plist>"));
    ASSERT_EQ(f.dialogs->previews.size(), 1u);
    EXPECT_EQ(f.dialogs->previews[0].lines,
              "+ New rule “Slack (from Velja)” (from slack → org.example.Browser).\n"
              "+ New rule “Mail (from Velja)” (from com.apple.mail → org.example.Browser).\n"
              "! Rule “Mail” is imported switched off: no link can come from Mail on this computer.");
    EXPECT_THAT(f.dialogs->previews[0].informative, HasSubstr("Lines marked ! cannot work on this desktop"));
    // The ! line is a warning and not a change: three lines are shown, yet 2 changes are counted.
    EXPECT_EQ(f.dialogs->results,
              std::vector<std::string>{"2 change(s) imported, 1 rule(s) switched off: “Mail (from Velja)”."});
    auto rules = RuleSet::load(f.paths().rules()).rules;
    ASSERT_EQ(rules.size(), 2u);
    // The rules are stored in the order of the property list, so the second is the one switched
    // off.
    EXPECT_TRUE(rules[0].enabled);
    EXPECT_FALSE(rules[1].enabled);
}

TEST(VeljaImportFlowTest, NothingIsImportedIntoAFileThatDoesNotRead) {
    ImportFixture f;
    AppModel& model = f.makeModel();
    const std::string mine =
        R"({"id": "M", "name": "Mine", "enabled": true, "match": {"host": "mine.example"},
            "action": {"open": {"browser": "fakebrowser"}}})";
    // Differs from the good file by the comma between the closing bracket and brace.
    const std::string broken = R"({"version": 1, "rules": [)" + mine + "],}";
    // Must be readable before the start, so that the model has 1 rule to go on with once the file
    // is broken.
    f.write("rules.json", R"({"version": 1, "rules": [)" + mine + "]}");
    auto copy = f.dir.write("velja.plist", veljaXML);
    auto settingsOnly = f.dir.write("velja-settings.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>forceHTTPS</key><true/></dict></plist>)");
    model.start();
    ASSERT_TRUE(f.settle());

    // Broken by hand a moment ago, before the data folder's watch has looked: the
    // preview shows what would change and why it cannot, with no Import button.
    f.write("rules.json", broken);
    model.importFromVelja(copy);
    ASSERT_EQ(f.dialogs->previews.size(), 1u);
    EXPECT_FALSE(f.dialogs->previews[0].canApply);
    EXPECT_THAT(f.dialogs->previews[0].informative,
                StartsWith("Nothing is imported until rules.json reads again: line 2, column"));
    EXPECT_THAT(f.dialogs->previews[0].informative, HasSubstr("goes on with the 1 rule it had"));
    EXPECT_THAT(f.dialogs->previews[0].lines, HasSubstr("+ New rule “Work (from Velja)”"));
    // A plan that adds no rule does not write the rules.
    model.importFromVelja(settingsOnly);
    // rules.json is still broken here; the same model refuses the plan with a rule and allows the
    // one without.
    ASSERT_EQ(f.dialogs->previews.size(), 2u);
    EXPECT_TRUE(f.dialogs->previews[1].canApply);
    EXPECT_EQ(f.dialogs->results, std::vector<std::string>{"1 change(s) imported."});
    EXPECT_TRUE(AppSettings::load(f.paths().settings()).forceHTTPS);
    EXPECT_EQ(readFile(f.paths().rules()), broken);
    // Turned off again, or the check at the end could not tell a setting written by the refused
    // import from the one left by this import.
    model.updateSettings([](AppSettings& s) { s.forceHTTPS = false; });

    // Fixed, previewed, and broken again while the preview is open: nothing is written
    // (neither file), and the result says why.
    f.write("rules.json", R"({"version": 1, "rules": [)" + mine + "]}");
    f.dialogs->whilePreviewIsOpen = [&] { f.write("rules.json", broken); };
    model.importFromVelja(copy);
    ASSERT_EQ(f.dialogs->previews.size(), 3u);
    // The file read well when the preview was made, so the refusal has to come from a second look
    // at it after the answer.
    EXPECT_TRUE(f.dialogs->previews[2].canApply);
    // The first result is from the settings-only import; the very first preview was declined and
    // left none.
    ASSERT_EQ(f.dialogs->results.size(), 2u);
    EXPECT_THAT(f.dialogs->results[1], StartsWith("Nothing is imported until rules.json reads again: line 2"));
    EXPECT_EQ(readFile(f.paths().rules()), broken);
    EXPECT_FALSE(AppSettings::load(f.paths().settings()).forceHTTPS);
    EXPECT_TRUE(f.alerts->shown.empty());  // no refused write behind it
    EXPECT_FALSE(std::filesystem::exists(f.paths().rules().string() + ".corrupt"));
}

TEST(VeljaImportFlowTest, CancelOrAnUnreadableFileChangesNothing) {
    ImportFixture f;
    AppModel& model = f.makeModel();
    // Declines the first import at its preview. The checks at the end cover this import and the
    // failed one together: neither may create a file.
    f.dialogs->applyPreview = false;
    model.importFromVelja(f.dir.write("velja.plist", veljaXML));
    ASSERT_EQ(f.dialogs->previews.size(), 1u);
    f.dialogs->onFailure = ImportDialogs::FailureAnswer::cancel;
    // Begins like a binary property list but has no content, so reading it fails and no second
    // preview comes up.
    model.importFromVelja(f.dir.write("broken.plist", "bplist00 but nothing more"));
    ASSERT_EQ(f.dialogs->failures.size(), 1u);
    EXPECT_THAT(f.dialogs->failures[0], HasSubstr("not in a format QuillGate understands"));
    EXPECT_TRUE(f.dialogs->chooserFolders.empty());
    EXPECT_FALSE(std::filesystem::exists(f.paths().settings()));
    EXPECT_FALSE(std::filesystem::exists(f.paths().rules()));
}

TEST(VeljaImportFlowTest, TheOfferIsMadeOnceAndOnlyWhenThereIsAFile) {
    ImportFixture f;
    AppModel& model = f.makeModel();
    // The flags get a file of their own in the temporary folder, so the test starts with none set.
    InterfaceFlags defaults(QString::fromStdString((f.dir.path / "defaults.conf").string()));
    f.dialogs->acceptOffer = false;
    model.veljaImport().offerIfNeeded(defaults);
    EXPECT_EQ(f.dialogs->offers, 0);
    // Without a file the flag stays unset, which leaves the offer open for when one appears.
    EXPECT_FALSE(defaults.boolValue(InterfaceFlags::veljaImportOffered));

    writeFile(VeljaPreferences::defaultFile(), veljaXML);
    model.veljaImport().offerIfNeeded(defaults);
    model.veljaImport().offerIfNeeded(defaults);
    // The first call sets the flag although the offer is declined, so the second call asks
    // nothing.
    EXPECT_EQ(f.dialogs->offers, 1);
    EXPECT_TRUE(defaults.boolValue(InterfaceFlags::veljaImportOffered));
    EXPECT_TRUE(f.dialogs->previews.empty());  // "Not Now"
}

TEST(VeljaImportFlowTest, TheGeneralTabsButtonImportsFromVeljasPlace) {
    ImportFixture f;
    AppModel& model = f.makeModel();
    writeFile(VeljaPreferences::defaultFile(), veljaXML);
    model.start();
    ASSERT_TRUE(f.settle());
    SettingsWindowController window(model);
    window.show();
    window.view()->select(SettingsTab::general);
    auto* tab = qobject_cast<GeneralTab*>(window.view()->page(SettingsTab::general));
    ASSERT_TRUE(tab);
    // Found by its object name, so renaming the button in the tab breaks this test.
    auto* button = tab->findChild<QPushButton*>(QStringLiteral("importFromVelja"));
    ASSERT_TRUE(button);
    button->click();
    // No settling in between: the click has to run the whole import before it returns.
    ASSERT_EQ(f.dialogs->previews.size(), 1u);
    EXPECT_TRUE(f.dialogs->failures.empty());
    EXPECT_TRUE(AppSettings::load(f.paths().settings()).forceHTTPS);
}

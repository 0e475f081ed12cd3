// The settings window over a started model: the Rules tab, its editor sheet and tester.
#include "AppFakes.hpp"

#include "app/Settings/RuleEditorSheet.hpp"
#include "app/Settings/RulesTab.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Settings/SettingsWindowController.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using qgtest::ModelFixture;
using qgtest::waitFor;
using ::testing::HasSubstr;

namespace {

// Gets the page without selecting it, so tests can also use it to look at the Rules tab while
// another one is on show.
RulesTab* rulesTab(SettingsWindowController& window) {
    return qobject_cast<RulesTab*>(window.view()->page(SettingsTab::rules));
}

// The settings window shown over a started model.
struct ShownSettings {
    // The order of these two members matters: the window is made from the model that started()
    // returns, and on destruction it goes before the fixture.
    ModelFixture f;
    SettingsWindowController window{f.started()};
    ShownSettings() { window.show(); }
};

}  // namespace

TEST(SettingsWindow, ARuleAskedForBeforeAndAfterTheWindowExistsOpensOnTheRulesTab) {
    ModelFixture f;
    f.ruleFor("example.org");
    auto& model = f.started();
    SettingsWindowController window(model);

    // Asked for before show(), so the request has to wait in the model until there is a window to
    // take it up.
    model.config().setRuleToEdit("R1");
    window.show();
    ASSERT_TRUE(window.view());
    EXPECT_EQ(window.view()->tab(), SettingsTab::rules);
    // The request is used up once the sheet is open. If it stayed, asking for "R1" again below
    // would be no change.
    EXPECT_FALSE(model.config().ruleToEdit());
    ASSERT_TRUE(rulesTab(window)->editor());
    EXPECT_EQ(rulesTab(window)->editor()->model().draft().name, "Example");
    // Closed here so that the editor found at the end can only come from the second request.
    rulesTab(window)->editor()->close();

    window.view()->select(SettingsTab::log);
    // An empty request must not pull the user away from the tab they are on.
    model.config().setRuleToEdit(std::nullopt);
    EXPECT_EQ(window.view()->tab(), SettingsTab::log);
    model.config().setRuleToEdit("R1");
    EXPECT_EQ(window.view()->tab(), SettingsTab::rules);
    EXPECT_TRUE(rulesTab(window)->editor());
}

TEST(SettingsWindow, ReturnPressesTheFocusedButtonAndLeavesACheckBoxToSpace) {
    ShownSettings shown;
    SettingsWindowController& window = shown.window;
    // Sends the key straight to the widget, without the window system. Only the press is sent and
    // no release, so the button has to act on the press itself.
    auto pressReturn = [](QWidget* widget) {
        widget->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    };
    window.view()->select(SettingsTab::rules);
    pressReturn(rulesTab(window)->findChild<QPushButton*>(QStringLiteral("addRule")));
    ASSERT_TRUE(rulesTab(window)->editor());
    rulesTab(window)->editor()->close();

    window.view()->select(SettingsTab::general);
    // Takes the first check box found, whichever that is, so its state is noted first and compared
    // afterwards rather than expected to be on or off.
    auto* box = window.view()->page(SettingsTab::general)->findChild<QCheckBox*>();
    ASSERT_TRUE(box);
    const bool checked = box->isChecked();
    pressReturn(box);
    EXPECT_EQ(box->isChecked(), checked);
}

TEST(SettingsWindow, EscapeAsksBeforeANewRuleWithTextIsDroppedAndClosesTheWindow) {
    ShownSettings shown;
    SettingsWindowController& window = shown.window;
    auto press = [](QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(widget, &event);
    };
    window.view()->select(SettingsTab::rules);
    RulesTab* tab = rulesTab(window);
    tab->findChild<QPushButton*>(QStringLiteral("addRule"))->click();
    // A QPointer turns null if the sheet is deleted when it closes. The checks below therefore
    // accept either a sheet that is gone or one that is no longer visible.
    QPointer<RuleEditorSheet> sheet = tab->editor();
    ASSERT_TRUE(sheet);
    int asked = 0;
    bool discard = false;
    // Stands in for the question to the user. Both variables are captured by reference, so the
    // test can change the answer between two key presses and count how often it was asked.
    sheet->confirmDiscard = [&] {
        ++asked;
        return discard;
    };
    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("name"));
    name->setFocus();
    name->insert(QStringLiteral("Example"));  // as typed
    press(sheet, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(sheet && sheet->isVisible()) << "kept editing";
    discard = true;
    press(sheet, Qt::Key_Escape);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(!sheet || !sheet->isVisible());

    // A sheet without changes goes without a question.
    tab->findChild<QPushButton*>(QStringLiteral("addRule"))->click();
    sheet = tab->editor();
    ASSERT_TRUE(sheet);
    // Counts and then answers no: a needless question would raise the count to 3 and also keep the
    // sheet open.
    sheet->confirmDiscard = [&] { return ++asked, false; };
    press(sheet, Qt::Key_Escape);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(!sheet || !sheet->isVisible());

    // Escape and Ctrl+W close the settings window.
    for (auto [key, modifiers] :
         {std::pair{int(Qt::Key_Escape), Qt::NoModifier}, std::pair{int(Qt::Key_W), Qt::ControlModifier}}) {
        // Shown again in each round, since the key of the round before closed it.
        window.show();
        ASSERT_TRUE(window.view()->isVisible());
        press(window.view(), key, modifiers);
        EXPECT_FALSE(window.view()->isVisible()) << key;
    }
}

TEST(SettingsWindow, RemembersRowsAndTesterFieldsHaveNamesOfTheirOwn) {
    ShownSettings shown;
    RulesTab* tab = rulesTab(shown.window);
    std::set<QString> removeNames;
    int removeButtons = 0;
    for (auto* button : tab->findChildren<QToolButton*>())
        if (button->accessibleName().endsWith(QStringLiteral("remove this duration"))) {
            removeNames.insert(button->accessibleName());
            ++removeButtons;
        }
    // With fewer than two buttons the comparison of names would prove nothing. The set drops
    // duplicates, so its size equals the number of buttons only if no two names are the same.
    EXPECT_GE(removeButtons, 2);
    EXPECT_EQ(removeNames.size(), size_t(removeButtons));

    // The rule tester's three fields, each by what it takes.
    std::set<QString> fieldNames;
    // Fields are picked by the title of the group box they sit in, which leaves out other line
    // edits of the tab. Two fields with the same name would leave fewer than 3 in the set.
    for (auto* field : tab->findChildren<QLineEdit*>())
        if (auto* box = qobject_cast<QGroupBox*>(field->parentWidget());
            box && box->title() == QStringLiteral("Rule tester (nothing is opened)"))
            fieldNames.insert(field->accessibleName());
    EXPECT_EQ(fieldNames.size(), 3u);
}

TEST(SettingsWindow, ARuleSavedInTheSheetIsWrittenAndDecidesTheTestedLink) {
    ModelFixture f;
    auto& model = f.started();
    SettingsWindowController window(model);
    window.show();
    RulesTab* tab = rulesTab(window);
    ASSERT_TRUE(tab);

    tab->findChild<QPushButton*>(QStringLiteral("addRule"))->click();
    RuleEditorSheet* sheet = tab->editor();
    ASSERT_TRUE(sheet);
    // Saving with no name is refused with a message, and the sheet stays usable: the same one is
    // filled in below.
    sheet->findChild<QPushButton*>(QStringLiteral("save"))->click();
    EXPECT_THAT(sheet->findChild<QLabel*>(QStringLiteral("error"))->text().toStdString(), "Give the rule a name.");

    auto type = [&](const char* field, const char* text) {
        auto* edit = sheet->findChild<QLineEdit*>(QString::fromLatin1(field));
        edit->setFocus();
        edit->selectAll();
        edit->insert(QString::fromUtf8(text));  // as typed: emits textEdited
    };
    type("name", "Example in the fake browser");
    type("condition", "example.org");
    type("sample", "https://www.example.org/x");
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("verdict"))->text().toStdString(), "\u2713 This rule matches.");
    // Made before saving, because the plain pointer must not be used once the sheet may have been
    // deleted.
    QPointer<RuleEditorSheet> open(sheet);
    sheet->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(!open || !open->isVisible());

    // Loaded afresh from disk, so this checks the written file and not what the model holds in
    // memory.
    const auto saved = RuleSet::load(f.paths().rules());
    ASSERT_EQ(saved.rules.size(), 1u);
    EXPECT_EQ(saved.rules[0].name, "Example in the fake browser");

    const auto fields = tab->findChildren<QLineEdit*>();
    QLineEdit* link = nullptr;
    for (auto* field : fields)
        if (field->placeholderText() == QStringLiteral("https://\u2026")) link = field;
    ASSERT_TRUE(link);
    link->setText(QStringLiteral("https://example.org/x"));
    tab->runTest();
    ASSERT_TRUE(waitFor([&] { return tab->testOutput().contains(QStringLiteral("because")); }));
    EXPECT_THAT(tab->testOutput().toStdString(), HasSubstr("\u2192 Fake Browser because"));
    // The tester only says what would happen: no browser was started for the link.
    EXPECT_TRUE(f.runner->plans().empty());
}

TEST(SettingsWindow, TheRulesTabSaysWhereRulesJsonDoesNotReadUntilItIsFixed) {
    ModelFixture f;
    f.ruleFor("example.org");
    auto& model = f.started();
    SettingsWindowController window(model);
    window.show();
    RulesTab* tab = rulesTab(window);
    ASSERT_TRUE(tab);
    auto* box = tab->findChild<QWidget*>(QStringLiteral("rulesFileProblem"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isHidden());

    // Kept so that the very same text can be put back at the end.
    const std::string fine = qgtest::readFile(f.paths().rules());
    // The stray brace is the error: on the second line "rules" with its quotes takes columns 1 to
    // 7, the colon 8, the space 9, the bracket 10 and the brace 11.
    f.write("rules.json", "{\"version\": 1,\n\"rules\": [}\n");
    ASSERT_TRUE(waitFor([&] { return !box->isHidden(); }));
    const std::string text = tab->findChild<QLabel*>(QStringLiteral("rulesFileProblemText"))->text().toStdString();
    EXPECT_THAT(text, HasSubstr("line 2, column 11: syntax error"));
    EXPECT_THAT(text, HasSubstr("QuillGate goes on with the 1 rule it had."));
    EXPECT_THAT(text, HasSubstr("File: " + f.paths().rules().string()));
    // The broken text holds no rule at all, so this row can only come from the rules read before.
    EXPECT_EQ(tab->findChildren<QFrame*>(QStringLiteral("ruleRow")).size(), 1u);  // the rule in effect

    // Writing the file is enough: no button is pressed, so the change on disk has to be noticed by
    // itself for the box to go.
    f.write("rules.json", fine);
    ASSERT_TRUE(waitFor([&] { return box->isHidden(); }));
}

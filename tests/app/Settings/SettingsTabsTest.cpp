// The General, Log, Browsers and Signals tabs over a started model.
#include "AppFakes.hpp"
#include "FakeIntegration.hpp"

#include "Support/AtomicFile.hpp"
#include "app/Settings/BrowsersTab.hpp"
#include "app/Settings/GeneralTab.hpp"
#include "app/Settings/LogTab.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Settings/SettingsWindowController.hpp"
#include "app/Settings/SignalsTab.hpp"
#include "support/BrowserDatabases.hpp"
#include "support/Links.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qg;
using qgtest::ModelFixture;
using qgtest::url;
using qgtest::waitFor;
using ::testing::HasSubstr;

namespace {

// An autostart entry that refuses the first change.
class RefusingIntegration : public qgtest::FakeIntegration {
  public:
    // Kept in memory only; the test reads it directly to see whether a change got through.
    bool entry = false;
    int refusals = 1;
    bool isLoginItem() override { return entry; }
    void setLoginItem(bool on) override {
        // The count is tested before it is lowered: the first call sees 1 and throws, the second
        // sees 0 and stores the value. The throw comes before the assignment, so a refused change
        // leaves the entry as it was.
        if (refusals-- > 0) throw FileError("Could not write the autostart entry: Permission denied");
        entry = on;
    }
};

// The started model's settings window (made on first use), shown on the tab.
template <class Tab>
Tab* shownTab(ModelFixture& f, std::unique_ptr<SettingsWindowController>& window, SettingsTab tab) {
    // A null model marks the first call, which starts it and makes the window; later calls only
    // change the tab. Files and fakes that the start depends on must therefore be set before the
    // first call, and each call in a test must pass the same window pointer.
    if (!f.model) {
        f.make().start();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns one.
        EXPECT_TRUE(f.settle());
        window = std::make_unique<SettingsWindowController>(*f.model);
        window->show();
    }
    window->view()->select(tab);
    return qobject_cast<Tab*>(window->view()->page(tab));
}

// Several labels may share one name, so this collects the texts of all that are not hidden.
// isHidden() is about the label itself being hidden, not about a parent that is not on show, so
// the result does not depend on the selected tab.
QStringList labels(QWidget* parent, const QString& name) {
    QStringList out;
    for (auto* label : parent->findChildren<QLabel*>(name))
        if (!label->isHidden()) out << label->text();
    return out;
}

}  // namespace

TEST(SettingsTabs, GeneralShowsTheDefaultStatusTheLoginEntryAndTheLoadErrors) {
    ModelFixture f;
    auto integration = std::make_unique<RefusingIntegration>();
    // Taken before the ownership moves into the fixture. Moving a unique_ptr leaves the object
    // where it is, so the pointer stays good for as long as the fixture keeps it.
    auto* desktop = integration.get();
    f.integration = std::move(integration);
    // Broken before the model starts, so that there is a load error to look for further down.
    f.write("rules.json", "{ not json");
    std::unique_ptr<SettingsWindowController> window;
    auto* tab = shownTab<GeneralTab>(f, window, SettingsTab::general);
    ASSERT_TRUE(tab);

    auto* notDefault = tab->findChild<QWidget*>(QStringLiteral("notDefault"));
    auto* isDefault = tab->findChild<QWidget*>(QStringLiteral("isDefault"));
    ASSERT_TRUE(waitFor([&] { return !notDefault->isHidden() && isDefault->isHidden(); }));
    // A slow desktop helper: the button is busy and a second press starts nothing.
    auto* make = tab->findChild<QPushButton*>(QStringLiteral("makeDefault"));
    // Held back before the click, so the call is still open while the busy button is looked at. It
    // must be let go again, or the wait for the new status would run out.
    desktop->holding = true;
    make->click();
    ASSERT_TRUE(waitFor([&] { return desktop->makeDefaultCalls == 1; }));
    EXPECT_FALSE(make->isEnabled());
    EXPECT_EQ(make->text(), QStringLiteral("Making Default\u2026"));
    make->click();
    desktop->holding = false;
    ASSERT_TRUE(waitFor([&] { return notDefault->isHidden() && !isDefault->isHidden(); }));
    // Still 1 after the helper has finished: the press on the disabled button was neither passed
    // on nor kept for later.
    EXPECT_EQ(desktop->makeDefaultCalls, 1);
    EXPECT_TRUE(make->isEnabled());

    auto* login = tab->findChild<QCheckBox*>(QStringLiteral("openAtLogin"));
    // A click turns the box on before the change is tried, so after the refusal the tab has to
    // turn it off again. The fake refuses once, and the second click therefore goes through and
    // must also clear the error.
    login->click();
    EXPECT_FALSE(login->isChecked());
    EXPECT_THAT(labels(tab, QStringLiteral("loginError")).join("").toStdString(), HasSubstr("Permission denied"));
    login->click();
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(desktop->entry);
    EXPECT_TRUE(labels(tab, QStringLiteral("loginError")).isEmpty());

    ASSERT_TRUE(waitFor([&] { return labels(tab, QStringLiteral("loadError")).size() == 1; }));
    EXPECT_THAT(labels(tab, QStringLiteral("loadError")).front().toStdString(), HasSubstr("rules.json: "));
    // An empty rule set is enough here: the error is about reading the file, not about having
    // rules.
    f.write("rules.json", R"({"version": 1, "rules": []})");
    tab->findChild<QPushButton*>(QStringLiteral("reload"))->click();
    EXPECT_TRUE(waitFor([&] { return labels(tab, QStringLiteral("loadError")).isEmpty(); }));

    auto* check = tab->findChild<QCheckBox*>(QStringLiteral("checkDefault"));
    EXPECT_TRUE(check->isChecked());
    check->click();
    // The box and the stored flag are opposites: unchecking "check" stores true for "disabled".
    EXPECT_TRUE(f.defaults->boolValue(InterfaceFlags::defaultBrowserCheckDisabled));
}

TEST(SettingsTabs, GeneralSteppersShowTheirValueOnlyInTheirLabelAndStayInRange) {
    ModelFixture f;
    std::unique_ptr<SettingsWindowController> window;
    auto* tab = shownTab<GeneralTab>(f, window, SettingsTab::general);
    ASSERT_TRUE(tab);
    auto* stepper = tab->findChild<QSpinBox*>(QStringLiteral("visibleCount"));
    ASSERT_TRUE(stepper);
    QLabel* label = nullptr;
    // Found through its buddy and not by its text, since the text changes with the value.
    for (auto* candidate : tab->findChildren<QLabel*>())
        if (candidate->buddy() == stepper) label = candidate;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Browsers shown before \u201CShow more\u201D: 10"));
    EXPECT_TRUE(stepper->text().isEmpty());  // the number is not written twice

    stepper->stepUp();
    stepper->stepUp();
    EXPECT_EQ(f.model->config().settings().pickerVisibleCount, 12);
    EXPECT_EQ(label->text(), QStringLiteral("Browsers shown before \u201CShow more\u201D: 12"));
    // From 12, thirty steps would reach 42; the setting stops at the upper end of the range, 20.
    for (int i = 0; i < 30; ++i) stepper->stepUp();
    EXPECT_EQ(f.model->config().settings().pickerVisibleCount, 20);
    // Focus leaving the stepper keeps the value: its empty text is not read back as a number.
    stepper->setFocus();
    stepper->clearFocus();
    // clearFocus() does something only if the stepper really had the focus, which a test run may
    // not give it. Emitting the signal by hand makes sure the handler runs either way.
    Q_EMIT stepper->editingFinished();
    EXPECT_EQ(stepper->value(), 20);
    EXPECT_EQ(f.model->config().settings().pickerVisibleCount, 20);
}

TEST(SettingsTabs, LogOffersTheSelectedLinkAgainInThePicker) {
    ModelFixture f;
    std::unique_ptr<SettingsWindowController> window;
    auto* tab = shownTab<LogTab>(f, window, SettingsTab::log);
    ASSERT_TRUE(tab);
    auto& model = *f.model;

    // No rule is written in this test, so both links wait in the picker, which is what "pending"
    // below stands on.
    model.routing().receive({.url = url("https://example.org/first")});
    model.routing().receive({.url = url("https://example.org/second")});
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(tab->table()->model()->rowCount(), 2);
    // Reads through the table's own model, so rows are counted in the order the table shows them:
    // the newest link is row 0.
    auto cell = [&](int row, int column) {
        return tab->table()->model()->index(row, column).data().toString().toStdString();
    };
    EXPECT_EQ(cell(0, LogTableModel::link), "https://example.org/second");
    EXPECT_EQ(cell(0, LogTableModel::status), "pending");
    // The links were received without a sender, and the column shows a dash instead of staying
    // empty.
    EXPECT_EQ(cell(0, LogTableModel::from), "\u2014");

    auto* reopen = tab->findChild<QPushButton*>(QStringLiteral("reopen"));
    auto* trace = tab->findChild<QPlainTextEdit*>(QStringLiteral("trace"));
    EXPECT_FALSE(reopen->isEnabled());
    EXPECT_TRUE(trace->isHidden());
    // Row 1 is the older link, "first". Until a row is selected there is nothing to offer again
    // and no trace to show.
    tab->selectRow(1);
    EXPECT_TRUE(reopen->isEnabled());
    EXPECT_FALSE(trace->isHidden());
    EXPECT_THAT(trace->toPlainText().toStdString(), HasSubstr("["));

    ASSERT_EQ(f.picker->held().size(), 2u);
    reopen->click();
    ASSERT_TRUE(waitFor([&] { return f.picker->held().size() == 3; }));
    EXPECT_EQ(f.picker->held().back().url.absoluteString(), "https://example.org/first");
    // The offer is a new entry; the selection stays on the first link's entry.
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(waitFor([&] { return tab->table()->model()->rowCount() == 3; }));
    // The new entry goes in at row 0 and pushes the selected one from row 1 to row 2. Checking
    // both the tab's model and the view's selection shows that the selection follows the entry,
    // not the row number.
    EXPECT_EQ(tab->model().selected()->url.absoluteString(), "https://example.org/first");
    EXPECT_EQ(tab->table()->selectionModel()->selectedRows().front().row(), 2);

    // Clearing asks first; a refusal keeps the log.
    f.alerts->answers = {false, true};
    // This press gets the answer false and the next one true, in the order of the list above.
    tab->findChild<QPushButton*>(QStringLiteral("clearLog"))->click();
    EXPECT_EQ(tab->table()->model()->rowCount(), 3);
    tab->findChild<QPushButton*>(QStringLiteral("clearLog"))->click();
    ASSERT_TRUE(waitFor([&] { return tab->table()->model()->rowCount() == 0; }));
    EXPECT_TRUE(trace->isHidden());
}

TEST(SettingsTabs, BrowsersMoveWritesTheWholeOrderAndSignalsRebuildsTheIndex) {
    ModelFixture f;
    // A second browser beside the fixture's own, since a move needs two rows.
    f.moreBrowsers = {"otherbrowser"};
    std::unique_ptr<SettingsWindowController> window;
    auto* browsers = shownTab<BrowsersTab>(f, window, SettingsTab::browsers);
    ASSERT_TRUE(browsers);
    // Searches for the labels at each call, because a move makes the rows anew and old pointers
    // would not outlive it.
    auto labelsOfRows = [&] {
        QStringList out;
        for (auto* label : browsers->findChildren<QLabel*>(QStringLiteral("label")))
            if (!label->isHidden()) out << label->text();
        return out.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(labelsOfRows(), "Fake Browser, otherbrowser");
    auto downs = browsers->findChildren<QToolButton*>(QStringLiteral("down"));
    ASSERT_EQ(downs.size(), 2);
    // The last row has nothing below it to change places with.
    EXPECT_FALSE(downs[1]->isEnabled());
    downs[0]->click();
    ASSERT_TRUE(waitFor([&] { return labelsOfRows() == "otherbrowser, Fake Browser"; }));
    // Both browsers are stored though only one was moved, so the order does not lean on where an
    // unlisted browser would be put.
    EXPECT_EQ(f.model->config().settings().targetOrder,
              (std::vector<BrowserTarget>{BrowserTarget{"otherbrowser"}, BrowserTarget{"fakebrowser"}}));

    // Tab goes through the rows (made anew by the move), then to Rebuild Now below them.
    QStringList stops;
    // The focus chain is a ring, so the walk ends when it is back at the tab itself. Disabled
    // buttons are left out: the first row's "up" and the last row's "down" are missing from the
    // expected stops for that reason.
    for (QWidget* at = browsers->nextInFocusChain(); at != browsers; at = at->nextInFocusChain())
        if (browsers->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) && at->isEnabled())
            stops << at->objectName();
    EXPECT_EQ(stops.join(QStringLiteral(" ")).toStdString(), "shown down shown up rebuild");

    auto* signals = shownTab<SignalsTab>(f, window, SettingsTab::signals);
    ASSERT_TRUE(signals);
    auto* status = signals->findChild<QLabel*>(QStringLiteral("indexStatus"));
    EXPECT_THAT(status->text().toStdString(), HasSubstr("1 sites indexed"));
    // Taken as the base because the index was already built once or more; only the difference made
    // by the button counts.
    const int builds = f.background->builds();
    signals->findChild<QPushButton*>(QStringLiteral("rebuild"))->click();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.background->builds(), builds + 1);
    // The domain carries the number of its build. With one build before the press,
    // "build2.example" must be there, which shows that routing uses the new index and not merely
    // that a build ran.
    EXPECT_EQ(f.model->routing().index().domains.count("build" + std::to_string(builds + 1) + ".example"), 1u);
}

// Browser files made to stop a reader: a pipe as a profile's history, a link to a device
// as a profile list, a history whose table is an endless view. Links still open, and
// the Signals tab names each file.
TEST(SettingsTabs, SignalsNamesTheBrowserFilesThatCannotBeRead) {
    namespace fs = std::filesystem;
    ModelFixture f;
    f.realSignals = true;
    f.moreBrowsers = {"chromium", "google-chrome", "firefox-esr"};
    // With a rule the link is opened directly instead of waiting in the picker, so a plan in the
    // runner can stand for "links still open".
    f.ruleFor("example.org");
    const fs::path chromium = f.dir.path / ".config/chromium";
    qgtest::writeFile(chromium / "Local State", R"({"profile": {"info_cache": {"Default": {"name": "Me"}}}})");
    fs::create_directories(chromium / "Default");
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
    // A reader that opens the file without looking at its kind first would hang.
    ASSERT_EQ(::mkfifo((chromium / "Default/History").c_str(), 0600), 0);
    const fs::path chrome = f.dir.path / ".config/google-chrome";
    fs::create_directories(chrome);
    // /dev/zero has no end, so reading this "file" to its end would never finish.
    fs::create_symlink("/dev/zero", chrome / "Local State");
    const fs::path firefox = f.dir.path / ".mozilla/firefox";
    qgtest::writeFile(firefox / "profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p\n");
    // The recursion has no limit, so a query that wants every row, or sorts them, never returns.
    // The view has the name and columns of a history table, so only a look at its kind tells the
    // two apart.
    qgtest::sqlite(
        firefox / "p/places.sqlite",
        "CREATE VIEW moz_places(url, last_visit_date, visit_count) AS WITH RECURSIVE r(n) AS "
        "(SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT 'https://a.test/' || n, 2000000000000000 + n, 1 FROM r;");

    std::unique_ptr<SettingsWindowController> window;
    auto* signals = shownTab<SignalsTab>(f, window, SettingsTab::signals);
    ASSERT_TRUE(signals);
    f.model->routing().receive({.url = url("https://example.org/opens")});
    ASSERT_TRUE(f.settle());
    // One plan means that the link was opened although all three browsers have a file that cannot
    // be read.
    ASSERT_EQ(f.runner->plans().size(), 1u);

    // Joined into one text, so the checks do not depend on the order in which the files are
    // listed.
    const std::string issues = labels(signals, QStringLiteral("issue")).join(QStringLiteral("\n")).toStdString();
    EXPECT_THAT(issues, HasSubstr((chromium / "Default/History").string() + ": it is a named pipe"));
    EXPECT_THAT(issues, HasSubstr((chrome / "Local State").string() + ": it is a character device"));
    EXPECT_THAT(issues, HasSubstr("places.sqlite: moz_places is a view, not a table"));
}

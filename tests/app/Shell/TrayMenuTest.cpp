#include "app/Shell/TrayMenu.hpp"

#include "../AppFakes.hpp"
#include "FakeIntegration.hpp"
#include "app/Desktop/DesktopLaunchChecks.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "support/Links.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;

namespace {

QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

struct TrayFixture {
    ModelFixture model;
    FakeIntegration* integration = nullptr;
    StandInShellWindows windows;
    std::unique_ptr<TrayMenu> tray;
    int rebuilds = 0, updates = 0;

    AppModel& make() {
        auto fake = std::make_unique<FakeIntegration>();
        integration = fake.get();
        model.integration = std::move(fake);
        AppModel& m = model.make();
        m.start();
        EXPECT_TRUE(model.settle());
        tray = std::make_unique<TrayMenu>(m, windows);
        QObject::connect(tray.get(), &TrayMenu::rebuilt, [this] { ++rebuilds; });
        QObject::connect(tray.get(), &TrayMenu::updated, [this] { ++updates; });
        return m;
    }
    // The menu as it opens.
    QMenu* open() {
        Q_EMIT tray->menu()->aboutToShow();
        return tray->menu();
    }
    bool updated() {
        const int before = updates;
        return waitFor([&] { return updates > before; });
    }
};

}  // namespace

TEST(TrayMenuTest, MakeDefaultItemGoesOnceQuillGateIsTheDefaultBrowser) {
    TrayFixture f;
    f.make();
    QMenu* menu = f.open();
    EXPECT_EQ(menu->actions().front()->text(), "Make QuillGate the Default Browser…");
    EXPECT_EQ(f.tray->tray()->toolTip(), "QuillGate (not the default browser)");
    // While the desktop's helpers work, the tool tip and the item say so, and the item
    // cannot ask a second time.
    f.integration->holding = true;
    menu->actions().front()->trigger();
    ASSERT_TRUE(waitFor([&] { return f.tray->tray()->toolTip() == "QuillGate (making it the default browser…)"; }));
    QAction* making = f.open()->actions().front();
    EXPECT_EQ(making->text(), "Making QuillGate the Default Browser…");
    EXPECT_FALSE(making->isEnabled());
    f.integration->holding = false;
    ASSERT_TRUE(waitFor([&] { return f.tray->tray()->toolTip() == "QuillGate"; }));
    EXPECT_EQ(f.integration->makeDefaultCalls, 1);
    EXPECT_EQ(f.open()->actions().front()->text(), "Open URL… (Alt+Super+L from any app)");
}

TEST(TrayMenuTest, ItemsActOnTheModel) {
    TrayFixture f;
    AppModel& model = f.make();
    QMenu* menu = f.open();

    QAction* browsers = action(menu, "Open Browser");
    ASSERT_NE(browsers, nullptr);
    ASSERT_NE(browsers->menu(), nullptr);
    QAction* fake = action(browsers->menu(), "Fake Browser");
    ASSERT_NE(fake, nullptr);
    fake->trigger();
    ASSERT_TRUE(waitFor([&] { return f.model.runner->plans().size() == 1; }));
    EXPECT_EQ(f.model.runner->plans()[0].executable, "/opt/fake/browser");
    EXPECT_THAT(f.model.runner->plans()[0].arguments, testing::Not(testing::Contains(testing::HasSubstr("http"))));

    QAction* alwaysAsk = action(menu, "Always Ask");
    ASSERT_TRUE(alwaysAsk && alwaysAsk->isCheckable());
    const bool before = alwaysAsk->isChecked();
    alwaysAsk->trigger();
    EXPECT_EQ(model.config().settings().alwaysAsk, !before);
    EXPECT_EQ(action(f.open(), "Always Ask")->isChecked(), !before);

    action(menu, "Settings…")->trigger();
    EXPECT_TRUE(waitFor([&] { return f.model.settingsWindow->shown == 1; }));

    model.updateSettings([](AppSettings& settings) { settings.showTrayIcon = false; });
    ASSERT_TRUE(f.updated());
    EXPECT_FALSE(f.tray->tray()->isVisible());
}

// Changes while the menu is closed build nothing; an opening after a change builds the
// items again in place of the old ones, submenus included, and one after none reuses them.
TEST(TrayMenuTest, BuildsItsItemsAsItOpensAfterAChangeOnly) {
    TrayFixture f;
    AppModel& model = f.make();
    EXPECT_EQ(f.rebuilds, 0);
    QMenu* menu = f.open();
    EXPECT_EQ(f.rebuilds, 1);
    const auto menus = menu->findChildren<QMenu*>().size();
    const auto actions = menu->findChildren<QAction*>().size();
    ASSERT_GT(menus, 0);

    for (int i = 0; i < 5; ++i) {
        model.updateSettings([](AppSettings& settings) { settings.alwaysAsk = !settings.alwaysAsk; });
        ASSERT_TRUE(f.updated());
    }
    EXPECT_EQ(f.rebuilds, 1);
    for (int i = 0; i < 3; ++i) f.open();
    EXPECT_EQ(f.rebuilds, 2);
    EXPECT_EQ(menu->findChildren<QMenu*>().size(), menus);
    EXPECT_EQ(menu->findChildren<QAction*>().size(), actions);
    ASSERT_NE(action(menu, "Open Browser"), nullptr);
    EXPECT_NE(action(action(menu, "Open Browser")->menu(), "Fake Browser"), nullptr);
}

// A new link makes its own item alone: the items that read as before keep their actions
// and submenus, in the order the items now have, and an item that reads otherwise is made
// again.
TEST(TrayMenuTest, ANewLinkKeepsTheItemsThatReadAsBefore) {
    TrayFixture f;
    f.model.ruleFor("example.org");
    AppModel& model = f.make();
    auto route = [&](const std::string& link) {
        const auto before = model.routing().recent().size();
        model.routing().receive({.url = url(link)});
        ASSERT_TRUE(waitFor([&] { return model.routing().recent().size() > before; }));
    };
    auto titles = [&] {
        std::vector<std::string> out;
        for (QAction* a : f.open()->actions()) out.push_back(a->text().toStdString());
        return out;
    };
    auto expected = [&] {
        std::vector<std::string> out;
        for (const MenuItem& item : TrayMenuModel::items(f.tray->inputs())) out.push_back(item.title);
        return out;
    };
    route("https://example.org/1");
    route("https://example.org/2");
    QMenu* menu = f.open();
    std::vector<QPointer<QAction>> before;
    for (QAction* a : menu->actions()) before.emplace_back(a);
    QPointer<QAction> newest = action(
        menu, QString::fromStdString(TrayMenuModel::recentTitle(model.routing().recent().front(), f.tray->inputs())));
    ASSERT_TRUE(newest);
    const QPointer<QMenu> newestMenu = newest->menu();

    const int updates = f.updates;
    route("https://example.org/3");
    // Whatever a link's change had queued runs, and leaves the icon, tool tip and visibility alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.updates, updates) << "a link set the icon again";
    EXPECT_EQ(titles(), expected());
    const QList<QAction*> after = menu->actions();
    // One more recent link: one action more, every earlier one kept.
    ASSERT_EQ(after.size(), qsizetype(before.size()) + 1);
    for (const QPointer<QAction>& kept : before) EXPECT_TRUE(kept && after.contains(kept.data()));
    ASSERT_TRUE(newest && newestMenu);
    EXPECT_EQ(newest->menu(), newestMenu.data());
    EXPECT_GT(after.indexOf(newest.data()), after.indexOf(action(menu, "Recent Links — click to open elsewhere")) + 1);

    // A changed setting reads otherwise in its own item only.
    const bool alwaysAsk = model.config().settings().alwaysAsk;
    model.updateSettings([](AppSettings& settings) { settings.alwaysAsk = !settings.alwaysAsk; });
    ASSERT_TRUE(f.updated());
    EXPECT_EQ(titles(), expected());
    EXPECT_EQ(action(menu, "Always Ask")->isChecked(), !alwaysAsk);
    EXPECT_TRUE(menu->actions().contains(newest));
}

TEST(DesktopLaunchChecksTest, TheDefaultBrowserQuestionsAnswers) {
    struct Case {
        bool accepted, checked;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "accepted " << c.accepted << ", checked " << c.checked);
        TrayFixture f;
        AppModel& model = f.make();
        InterfaceFlags defaults(QString::fromStdString((f.model.dir.path / "defaults.conf").string()));
        DesktopLaunchChecks checks(model, defaults);
        f.model.alerts->answers = {c.accepted};
        f.model.alerts->checks = {c.checked};
        int finished = 0;
        QObject::connect(&model, &AppModel::makeDefaultFinished, [&] { ++finished; });
        checks.askDefaultBrowser();
        ASSERT_THAT(f.model.alerts->shown,
                    testing::ElementsAre(testing::StartsWith("ask: QuillGate is not your default browser | ")));
        EXPECT_EQ(defaults.boolValue(InterfaceFlags::defaultBrowserCheckDisabled), c.checked);
        if (c.accepted) {
            EXPECT_TRUE(waitFor([&] { return finished == 1; }));
        }
        EXPECT_EQ(f.integration->makeDefaultCalls, c.accepted ? 1 : 0);

        // Once QuillGate is the default browser, nothing is asked.
        f.integration->isDefault = true;
        model.services().refreshDefaultBrowserStatus();
        checks.askDefaultBrowser();
        EXPECT_EQ(f.model.alerts->shown.size(), 1u);
    }
}

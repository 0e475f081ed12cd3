#include "app/Shell/WelcomeWindow.hpp"

#include "AppFakes.hpp"
#include "FakeIntegration.hpp"
#include "TestSupport.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Platform/InterfaceFlags.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;

namespace {
struct WelcomeFixture {
    ModelFixture model;
    FakeIntegration* integration = nullptr;
    std::unique_ptr<WelcomeWindowController> controller;

    WelcomeView& show() {
        auto fake = std::make_unique<FakeIntegration>();
        integration = fake.get();
        model.integration = std::move(fake);
        AppModel& m = model.make();
        m.start();
        EXPECT_TRUE(model.settle());
        controller = std::make_unique<WelcomeWindowController>(m, *model.defaults);
        controller->show();
        controller->window()->setPollInterval(20);
        return *controller->window();
    }
};
}  // namespace

TEST(WelcomeWindowTest, FollowsTheDefaultBrowserStatusBothWays) {
    WelcomeFixture f;
    WelcomeView& view = f.show();
    EXPECT_FALSE(view.showsReadyState());
    view.findChild<QPushButton*>(QStringLiteral("makeDefault"))->click();
    EXPECT_TRUE(waitFor([&] { return view.showsReadyState(); }));
    EXPECT_EQ(f.integration->makeDefaultCalls, 1);
    // Another browser made the default elsewhere: the poll brings the set-up state back.
    f.integration->isDefault = false;
    EXPECT_TRUE(waitFor([&] { return !view.showsReadyState(); }));
    // A second show brings back the same window.
    view.close();
    f.controller->show();
    EXPECT_EQ(f.controller->window(), &view);
    EXPECT_TRUE(view.isVisible());
}

TEST(WelcomeWindowTest, MakeDefaultRunsOnceAtATimeAndShowsItIsBusy) {
    WelcomeFixture f;
    WelcomeView& view = f.show();
    // The window rebuilds its content when the browser catalog changes, which a slow start may
    // do at any moment: the button is looked up afresh each time, among the content shown.
    const auto button = [&view] {
        for (auto* candidate : view.findChildren<QPushButton*>(QStringLiteral("makeDefault")))
            if (candidate->isVisibleTo(&view)) return candidate;
        return static_cast<QPushButton*>(nullptr);
    };
    f.integration->holding = true;  // a slow desktop helper
    button()->click();
    ASSERT_TRUE(waitFor([&] { return f.integration->makeDefaultCalls == 1; }));
    f.model.model->config().load();  // the content is built again while the run goes on
    ASSERT_TRUE(button());
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(button()->text(), QStringLiteral("Making QuillGate the Default Browser\u2026"));
    // A second press, and a second request from elsewhere, start no second run.
    button()->click();
    f.model.model->makeDefaultBrowser();
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    f.integration->holding = false;
    EXPECT_TRUE(waitFor([&] { return view.showsReadyState(); }));
    EXPECT_EQ(f.integration->makeDefaultCalls, 1);
}

TEST(WelcomeWindowTest, AsksForTheNextReadOnlyAnIntervalAfterTheLastHasEnded) {
    ModelFixture f;
    GatedIntegration* gated = nullptr;
    AppModel& model = startedWithGatedStatus(f, gated);
    WelcomeWindowController controller(model, *f.defaults);
    controller.show();
    WelcomeView& view = *controller.window();
    view.setPollInterval(300);
    ASSERT_TRUE(waitFor([&] { return gated->started() == 1; }));

    // The read outlasts the interval: its answer is shown, and the next read waits an interval from then.
    waitFor([] { return false; }, std::chrono::milliseconds(700));
    gated->release(true);
    ASSERT_TRUE(waitFor([&] { return view.showsReadyState(); }));
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(gated->started(), 1) << "a read was asked for while the last one ran";
    ASSERT_TRUE(waitFor([&] { return gated->started() == 2; })) << "the window stopped polling";
    gated->release(false);
    EXPECT_TRUE(waitFor([&] { return !view.showsReadyState(); }));

    view.close();
    gated->open(false);
}

TEST(WelcomeWindowTest, BothStatesOpenWithTheTitleAndSubtitle) {
    WelcomeFixture f;
    WelcomeView& view = f.show();
    for (bool ready : {false, true}) {
        if (ready) {
            view.findChild<QPushButton*>(QStringLiteral("makeDefault"))->click();
            ASSERT_TRUE(waitFor([&] { return view.showsReadyState(); }));
        }
        auto* title = view.findChild<QLabel*>(QStringLiteral("title"));
        auto* subtitle = view.findChild<QLabel*>(QStringLiteral("subtitle"));
        ASSERT_TRUE(title && subtitle) << "ready: " << ready;
        EXPECT_EQ(title->text(), QStringLiteral("Welcome to QuillGate"));
        EXPECT_EQ(subtitle->text(), QStringLiteral("Every link you click, in the right browser and profile."));
        EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("appIcon"))->pixmap().isNull());
    }
}

TEST(WelcomeWindowTest, LaterStoresTheAnswerOnlyWithTheCheckBox) {
    for (bool checked : {false, true}) {
        WelcomeFixture f;
        WelcomeView& view = f.show();
        if (checked) view.findChild<QCheckBox*>(QStringLiteral("dontShowAgain"))->setChecked(true);
        view.findChild<QPushButton*>(QStringLiteral("later"))->click();
        EXPECT_FALSE(view.isVisible());
        EXPECT_EQ(f.model.defaults->boolValue(InterfaceFlags::welcomeDismissed), checked);
    }
}

#include "app/Shell/FloatingWindow.hpp"

#include "TestSupport.hpp"
#include "app/Brand/AppInfo.hpp"
#include "app/Shell/AboutView.hpp"

#include <QDir>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;

TEST(FloatingWindowTest, OneWindowAtATimeAndItsCloseActionRunsOnce) {
    FloatingWindow holder;
    int made = 0, closedFirst = 0, closedSecond = 0;
    auto content = [&] {
        ++made;
        return new QLabel(QStringLiteral("content"));
    };
    holder.show(QStringLiteral("About QuillGate"), content, [&] { ++closedFirst; });
    QWidget* first = holder.window();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "About QuillGate");
    // A second request brings the open window forward; its content and action are dropped.
    holder.show(QStringLiteral("About QuillGate"), content, [&] { ++closedSecond; });
    EXPECT_EQ(holder.window(), first);
    EXPECT_EQ(made, 1);
    first->close();
    EXPECT_EQ(holder.window(), nullptr);
    EXPECT_EQ(closedFirst, 1);
    EXPECT_EQ(closedSecond, 0);
    // Closed means gone: the next request builds a new window without the old action.
    holder.show(QStringLiteral("About QuillGate"), content);
    ASSERT_TRUE(holder.window());
    EXPECT_EQ(made, 2);
    holder.window()->close();
    EXPECT_EQ(closedFirst, 1);
}

TEST(FloatingWindowTest, AboutShowsTheVersionAndBuild) {
    AboutView view;
    auto* version = view.findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text().toStdString(), "Version " + AppInfo::version() + " (" + AppInfo::build() + ")");
    EXPECT_NE(AppInfo::version(), "?");  // the build system names it
    view.adjustSize();
    const QString artifacts = QStringLiteral(QG_BINARY_DIR "/test-artifacts");
    QDir().mkpath(artifacts);
    EXPECT_TRUE(view.grab().save(artifacts + QStringLiteral("/about.png")));
}

TEST(FloatingWindowTest, EachLinkOfAboutIsOneTabStop) {
    AboutView view;
    view.show();
    view.activateWindow();
    ASSERT_TRUE(waitFor([&] { return view.isActiveWindow(); }));
    QLabel* privacy = nullptr;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("Privacy")) privacy = label;
    ASSERT_TRUE(privacy);
    // Tabbed into, its link is selected at once: Return opens it, the next Tab leaves.
    privacy->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(privacy->selectedText(), QStringLiteral("Privacy"));
}

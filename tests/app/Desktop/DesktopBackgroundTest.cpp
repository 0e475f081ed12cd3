#include "app/Desktop/DesktopBackground.hpp"

#include "support/Files.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace qg;

// Copied-link cleaning looks at the clipboard as soon as it changes, with no timer to
// wait for: a tracked link copied while it is on is clean once the change has been
// delivered; content copied while it is off stays as it was.
TEST(DesktopBackgroundTest, CleansACopiedLinkWhenTheClipboardChanges) {
    qgtest::TempDir dir;
    DesktopBackground background(QuillgatePaths(dir.path / "data"), std::make_shared<IndexProgress>());
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString tracked = "https://shop.example/item/7?utm_source=mail&id=7";
    const QString clean = "https://shop.example/item/7?id=7";

    background.setClipboardWatching(true);
    for (const QString& link : {tracked, tracked + "&fbclid=x"}) {
        clipboard->setText(link);
        QCoreApplication::processEvents();
        EXPECT_EQ(clipboard->text(), clean);
    }
    clipboard->setText("not a link " + tracked);
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard->text(), "not a link " + tracked);

    background.setClipboardWatching(false);
    clipboard->setText(tracked);
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard->text(), tracked);

    // Turned on again, it looks at the changes after that.
    background.setClipboardWatching(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard->text(), tracked);
    clipboard->setText(tracked);
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard->text(), clean);
}

#include "AppFakes.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "support/CatalogTestSupport.hpp"

#include <QImage>

#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;

// The icon a browser's desktop entry names is the one shown, wherever the entry's id is
// not an icon name itself; a browser that is gone gets the generic tile.
TEST(BrowserIconsTest, TheDesktopEntrysIconIsShown) {
    TempDir dir;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const auto picture = dir.path / "icons/red.png";
    std::filesystem::create_directories(picture.parent_path());
    ASSERT_TRUE(red.save(QString::fromStdString(picture.string())));
    writeFile(dir.path / "share/applications/fakebrowser.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake Browser\nIcon=" + picture.string() +
                  "\nExec=/opt/fake/browser %U\n");
    ScopedEnvironment environment({{"XDG_DATA_HOME", (dir.path / "share").string()}});

    ModelFixture f;
    AppModel& model = f.make();
    model.start();
    const QImage shown =
        model.icon(BrowserTarget{"fakebrowser", std::nullopt, std::nullopt, false}).pixmap(32, 32).toImage();
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(Qt::red));
    const QImage gone =
        model.icon(BrowserTarget{"gonebrowser", std::nullopt, std::nullopt, false}).pixmap(32, 32).toImage();
    EXPECT_NE(gone.pixelColor(16, 16), QColor(Qt::red));
    EXPECT_FALSE(gone.isNull());
}

// A program's icon is the one its desktop entry names, also where it ships it only in a
// pixmaps folder (a mail program in the mail menu); the letter tile only where none is found.
TEST(BrowserIconsTest, ApplicationIconsComeFromTheEntrysIconWhereverItIs) {
    TempDir dir;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    auto picture = [&](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(red.save(QString::fromStdString(file.string())));
    };
    writeFile(dir.path / "share/icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Threshold\n");
    picture(dir.path / "share/icons/hicolor/48x48/apps/themail.png");
    picture(dir.path / "share/pixmaps/pixmail.png");
    picture(dir.path / "system/pixmaps/sysmail.xpm");
    picture(dir.path / "share/pixmaps/extmail.png");
    picture(dir.path / "elsewhere/pathmail.png");
    const struct {
        const char* id;
        std::string icon;  // the entry's Icon value
        bool shown;        // the red picture, or else the letter tile
    } cases[] = {
        {"org.example.ThemeMail", "themail", true},
        {"org.example.PixMail", "pixmail", true},
        {"org.example.SysMail", "sysmail", true},
        {"org.example.ExtMail", "extmail.png", true},
        {"org.example.PathMail", (dir.path / "elsewhere/pathmail.png").string(), true},
        {"org.example.NoMail", "nomail-nowhere", false},
        {"org.example.BlankMail", "", false},
    };
    for (const auto& c : cases)
        writeFile(dir.path / "share/applications" / (std::string(c.id) + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=Mail\nIcon=" + c.icon + "\nExec=/bin/true %U\n");
    ScopedEnvironment environment(
        {{"XDG_DATA_HOME", (dir.path / "share").string()}, {"XDG_DATA_DIRS", (dir.path / "system").string()}});

    for (const auto& c : cases) {
        const QImage shown = PickerIcons::application(c.id, "Mail").pixmap(32, 32).toImage();
        ASSERT_FALSE(shown.isNull()) << c.id;
        EXPECT_EQ(shown.pixelColor(16, 16) == QColor(Qt::red), c.shown) << c.id;
    }
}

// The filled symbols are drawn with white cut-outs; tinting must keep those see-through
// instead of painting the whole shape in one colour.
TEST(BrowserIconsTest, FilledSymbolsKeepTheirCutOutsWhenTinted) {
    struct Case {
        const char* name;
        QPointF solid;   // a point on the shape, as a fraction of the side
        QPointF hollow;  // a point in a cut-out
    };
    for (const Case& c :
         {Case{"info.circle.fill", {0.2, 0.5}, {0.5, 0.6}}, Case{"eye.slash.fill", {0.25, 0.5}, {0.4375, 0.59375}}}) {
        SCOPED_TRACE(c.name);
        QImage image = PickerIcons::symbol(c.name, 64, Qt::red, 1).toImage();
        ASSERT_EQ(image.size(), QSize(64, 64));
        QColor solid = image.pixelColor((c.solid * 64).toPoint());
        QColor hollow = image.pixelColor((c.hollow * 64).toPoint());
        EXPECT_GT(solid.alpha(), 200);
        EXPECT_EQ(solid.red(), 255);
        EXPECT_LT(hollow.alpha(), 60);
    }
}

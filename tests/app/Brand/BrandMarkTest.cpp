#include "app/Brand/BrandMark.hpp"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qg;

namespace {

// Where the images are kept for looking at: QG_BRANDMARK_RENDERS, else the build folder.
QString renderFolder() {
    const char* folder = std::getenv("QG_BRANDMARK_RENDERS");
    QString path = folder ? QString::fromUtf8(folder) : QStringLiteral(QG_BINARY_DIR "/renders/brandmark");
    QDir().mkpath(path);
    return path;
}

int alphaAt(const QImage& image, double x, double y) { return qAlpha(image.pixel(qRound(x), qRound(y))); }

}  // namespace

// At 180 pixels the unit is 9 pixels and the dot's point 10; y counts from the top here.
TEST(BrandMarkTest, EachStyleIsFadedWithADotWhileNotTheDefaultBrowser) {
    struct Case {
        TrayIconStyle style;
        double x, y;  // a point inside the mark
    };
    const Case cases[] = {
        {TrayIconStyle::stack, 90 + 2.5 * 9, 180 - 14.5 * 9},  // the solid top layer's centre
        {TrayIconStyle::mono, 90 + 1.5 * 9, 180 - 13 * 9},     // the filled slab's centre
        {TrayIconStyle::arrow, 90, 180 - 13.5 * 9},            // the upper arrow's shaft
    };
    const double dotX = 180 - 60 + 27.5, dotY = 180 - 5 - 27.5;
    for (const auto& c : cases) {
        const std::string name(TrayIconStyles::text(c.style));
        SCOPED_TRACE(name);
        const QImage on = BrandMark::trayImage(true, c.style, 180, Qt::black);
        const QImage off = BrandMark::trayImage(false, c.style, 180, Qt::black);
        EXPECT_EQ(alphaAt(on, c.x, c.y), 255);
        EXPECT_NEAR(alphaAt(off, c.x, c.y), 115, 3);
        EXPECT_EQ(alphaAt(on, dotX, dotY), 0);
        EXPECT_EQ(alphaAt(off, dotX, dotY), 255);
        EXPECT_EQ(alphaAt(off, dotX, dotY + 30), 0);  // the dot ends half a point above the edge
        const QImage preview = BrandMark::preview(c.style, 180, Qt::black);
        EXPECT_EQ(alphaAt(preview, c.x, c.y), 255);
        EXPECT_EQ(alphaAt(preview, dotX, dotY), 0);
        for (bool isDefault : {true, false}) {
            const QString file =
                QDir(renderFolder()).filePath(QString::fromStdString(name) + (isDefault ? "-default" : "-not-default"));
            EXPECT_TRUE(BrandMark::trayImage(isDefault, c.style, 18, Qt::black).save(file + "-18.png"));
            EXPECT_TRUE(BrandMark::trayImage(isDefault, c.style, 72, Qt::black).save(file + "-72.png"));
        }
    }
    EXPECT_EQ(BrandMark::description(true), "QuillGate");
    EXPECT_EQ(BrandMark::description(false), "QuillGate (not the default browser)");
}

TEST(BrandMarkTest, TheDotKeepsItsSizeWhenTheMarkScales) {
    // 5.5 of 18 points: at 36 pixels the dot is 11 pixels across, at its fixed place.
    const QImage off = BrandMark::trayImage(false, TrayIconStyle::arrow, 36, Qt::black);
    EXPECT_EQ(alphaAt(off, 36 - 12 + 5.5, 36 - 1 - 5.5), 255);
    EXPECT_EQ(alphaAt(off, 36 - 12 - 1.5, 36 - 1 - 5.5), 0);
}

TEST(BrandMarkTest, TheTrayIconReadsOnDarkAndLightPanels) {
    // Laid on a panel, the icon has pixels far from the panel's colour, whichever it is.
    const auto contrast = [](const QImage& icon, const QColor& panel) {
        QImage laid(icon.size(), QImage::Format_ARGB32_Premultiplied);
        laid.fill(panel);
        QPainter(&laid).drawImage(0, 0, icon);
        int most = 0;
        for (int y = 0; y < laid.height(); ++y)
            for (int x = 0; x < laid.width(); ++x)
                most = std::max(most, std::abs(qGray(laid.pixel(x, y)) - qGray(panel.rgb())));
        return most;
    };
    for (auto style : TrayIconStyles::all) {
        for (bool isDefault : {true, false}) {
            SCOPED_TRACE(std::string(TrayIconStyles::text(style)) + (isDefault ? " default" : " not default"));
            const QImage icon = BrandMark::panelImage(isDefault, style, 22);
            for (const QColor& panel : {QColor(0x22, 0x22, 0x22), QColor(0xf6, 0xf5, 0xf4), QColor(0x30, 0x60, 0xa0)})
                EXPECT_GT(contrast(icon, panel), isDefault ? 150 : 90) << panel.name().toStdString();
        }
        const QString file =
            QDir(renderFolder())
                .filePath(QString::fromStdString(std::string(TrayIconStyles::text(style)) + "-panel-22.png"));
        EXPECT_TRUE(BrandMark::panelImage(true, style, 22).save(file));
    }
}

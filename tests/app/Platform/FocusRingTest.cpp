#include "app/Platform/FocusRing.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace qg;

namespace {

QImage drawn(const QStyle& style, QStyle::State extra) {
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 120, 32);
    option.palette = QApplication::palette();
    option.text = QStringLiteral("Import");
    option.features = QStyleOptionButton::DefaultButton;
    option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Active | extra;
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(option.palette.color(QPalette::Window));
    QPainter painter(&image);
    style.drawControl(QStyle::CE_PushButton, &option, &painter);
    return image;
}

// The pixels of the button that the focus changes by more than a shade.
int plainlyChanged(const QStyle& style, QStyle::State focus) {
    const QImage without = drawn(style, {});
    const QImage with = drawn(style, focus);
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QColor a = without.pixelColor(x, y), b = with.pixelColor(x, y);
            const int far =
                std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            if (far > 80) ++changed;
        }
    return changed;
}

}  // namespace

// A default button with the focus (as the Import button is when its dialog opens, and after
// a Tab) is ringed all round: at least as many pixels change plainly as its edge has.
TEST(FocusRing, TheFocusOnADefaultButtonIsPlainlySeen) {
    const std::unique_ptr<QStyle> ring(FocusRing::style());
    const int edge = 2 * (120 + 32);
    EXPECT_GE(plainlyChanged(*ring, QStyle::State_HasFocus), edge);
    EXPECT_GE(plainlyChanged(*ring, QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange), edge);
    EXPECT_EQ(plainlyChanged(*ring, QStyle::State_None), 0);
}

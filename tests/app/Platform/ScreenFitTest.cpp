/*
 * Compares window placement with exact rectangles, where both the free area and the wanted window
 * are given and the frame's margins must fit around the result. Least sizes are checked the same
 * way.
 */
#include "app/Platform/ScreenFit.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(ScreenFit, AWindowLiesWholeOnTheFreeAreaWithItsFrame) {
    const QMargins frame(2, 24, 2, 2);
    struct Case {
        const char* name;
        QRect area, wanted, fitted;
    };
    // With the area 853x533, a 400 high dialog wanted at y 200 moves up to 533 - 2 - 400 = 131; an
    // oversized window shrinks to 853 - 4 by 533 - 26.
    const Case cases[] = {
        {"it fits as it is", QRect(0, 0, 1280, 800), QRect(200, 120, 880, 560), QRect(200, 120, 880, 560)},
        // 1280x800 at 150 %: the settings window's 880x560 with its title bar above the screen.
        {"larger than the screen at 1.5", QRect(0, 0, 853, 533), QRect(-14, -14, 880, 560), QRect(2, 24, 849, 507)},
        {"larger than the screen at 2", QRect(0, 0, 640, 400), QRect(-120, -80, 880, 560), QRect(2, 24, 636, 374)},
        {"a dialog below the edge", QRect(0, 0, 853, 533), QRect(100, 200, 600, 400), QRect(100, 131, 600, 400)},
        {"off the right edge", QRect(0, 0, 1280, 800), QRect(900, 100, 600, 400), QRect(678, 100, 600, 400)},
        {"a second screen with a panel", QRect(1280, 30, 1024, 738), QRect(1000, 0, 600, 620),
         QRect(1282, 54, 600, 620)},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenFit::fitted(c.area, c.wanted, frame), c.fitted) << c.name;
    EXPECT_EQ(ScreenFit::least(QRect(0, 0, 640, 400), QSize(660, 420), frame), QSize(636, 374));
    EXPECT_EQ(ScreenFit::least(QRect(0, 0, 1280, 800), QSize(660, 420), frame), QSize(660, 420));
}

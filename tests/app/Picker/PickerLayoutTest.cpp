/*
 * Checks the sizes the picker is laid out with, as plain numbers and without rendering a picker.
 * The flow layout is tested first through its static steps, where arrange() groups sizes into rows
 * and fittingSize() measures those rows, then as a live layout on a host widget. The metrics are
 * pure functions run over tables of cases, where large and compact sizes have separate
 * expectations.
 */
#include "app/Picker/FlowLayout.hpp"
#include "app/Picker/PickerMetrics.hpp"

#include <QWidget>

#include <gtest/gtest.h>

using namespace qg;

namespace {
std::vector<std::vector<int>> items(const std::vector<FlowLayout::Row>& rows) {
    std::vector<std::vector<int>> out;
    for (const auto& r : rows) out.push_back(r.items);
    return out;
}
}  // namespace

TEST(FlowLayout, ArrangesLinesByWidth) {
    // 40 + 4 + 40 = 84 fits into 100; a third item would need 128 and starts a new row. The height
    // is 20 + 4 + 20 = 44.
    auto rows = FlowLayout::arrange(100, {{40, 20}, {40, 20}, {40, 20}}, 4);
    EXPECT_EQ(items(rows), (std::vector<std::vector<int>>{{0, 1}, {2}}));
    EXPECT_EQ(rows[0].width, 84);
    EXPECT_EQ(rows[1].width, 40);
    EXPECT_EQ(FlowLayout::fittingSize(rows, 4), QSize(84, 44));

    auto narrow = FlowLayout::arrange(30, {{40, 10}, {50, 10}, {35, 10}}, 4);  // wider than the width: unshrunk
    EXPECT_EQ(items(narrow), (std::vector<std::vector<int>>{{0}, {1}, {2}}));
    EXPECT_EQ(narrow[1].width, 50);

    // Without a width nothing wraps: 400 + 6 + 500 stay in one row. No items give a size of zero,
    // with no stray gap.
    auto unlimited = FlowLayout::arrange(std::nullopt, {{400, 10}, {500, 10}}, 6);
    EXPECT_EQ(items(unlimited), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(FlowLayout::fittingSize(FlowLayout::arrange(100, {}, 4), 4), QSize(0, 0));
}

TEST(FlowLayout, PlacesChildrenCentredInTheirLine) {
    QWidget host;
    auto* layout = new FlowLayout(4, &host);
    QWidget tall, short_, wrapped;
    tall.setFixedSize(40, 20);
    short_.setFixedSize(40, 12);
    wrapped.setFixedSize(40, 12);
    layout->addWidget(&tall);
    layout->addWidget(&short_);
    layout->addWidget(&wrapped);
    // The first line is 20 high, so the 12-high widget sits (20 - 12) / 2 = 4 down. The next line
    // starts at 20 + 4 = 24 and ends at 36, the height for this width. The size hint is the
    // unwrapped line: 3 × 40 + 2 × 4 = 128.
    layout->setGeometry(QRect(0, 0, 100, 100));
    EXPECT_EQ(tall.geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(short_.geometry(), QRect(44, 4, 40, 12));
    EXPECT_EQ(wrapped.geometry(), QRect(0, 24, 40, 12));
    EXPECT_EQ(layout->heightForWidth(100), 36);
    EXPECT_EQ(layout->sizeHint(), QSize(128, 20));
    // The widgets are locals destroyed before the host, so they leave its layout first.
    layout->removeWidget(&tall);
    layout->removeWidget(&short_);
    layout->removeWidget(&wrapped);
}

TEST(PickerMetrics, ColumnWidth) {
    // Each further column adds 341 large or 220 compact; 0 counts as one column and 7 is capped at
    // four.
    struct Case {
        int columns;
        double large, compact;
    } cases[] = {{0, 620, 400}, {1, 620, 400}, {2, 961, 620}, {3, 1302, 840}, {4, 1643, 1060}, {7, 1643, 1060}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PickerMetrics::columnWidth(c.columns, true), c.large) << c.columns;
        EXPECT_DOUBLE_EQ(PickerMetrics::columnWidth(c.columns, false), c.compact) << c.columns;
    }
}

TEST(PickerMetrics, ColumnAndOpenWindowsFitTheScreensWidth) {
    // The gap is 10 large and 6 compact. With 837 available, the panel stops at 290 and the column
    // gets 837 - 10 - 290 = 537. With 365, the remaining 355 is split 300 : 290.
    struct Case {
        const char* what;
        double column, windows, available;
        bool large;
        double fitColumn, fitWindows;
    } cases[] = {
        {"room enough", 620, 400, 1424, true, 620, 400},
        {"no limit", 1643, 400, 0, true, 1643, 400},
        {"the panel gives way first", 620, 400, 1000, true, 620, 370},
        {"then the column (a 1280-pixel screen at 150 %)", 620, 400, 837, true, 537, 290},
        {"no panel: the column alone", 1643, 0, 1264, true, 1264, 0},
        {"compact sizes", 400, 290, 600, false, 364, 230},
        {"the column narrows below its least width before the panel (1280 pixels at 200 %)", 620, 400, 624, true, 324,
         290},
        {"below both floors: shared in proportion", 620, 400, 365, true, 355.0 * 300 / 590, 355.0 * 290 / 590},
    };
    for (const auto& c : cases) {
        const auto fitted = PickerMetrics::fit(c.column, c.windows, c.available, c.large);
        EXPECT_DOUBLE_EQ(fitted.column, c.fitColumn) << c.what;
        EXPECT_DOUBLE_EQ(fitted.windows, c.fitWindows) << c.what;
        if (c.available > 0) {
            EXPECT_LE(fitted.column + fitted.windows + (c.windows > 0 ? PickerMetrics::spacing(c.large) : 0),
                      c.available)
                << c.what;
        }
    }
}

TEST(PickerMetrics, ListHeight) {
    using In = PickerMetrics::ListInput;
    // Six of eight items in two columns make three lines: 3 × 66 = 198 large, 3 × 46 = 138
    // compact. In the last case the height is what the screen leaves, 700 - 220 = 480, which is no
    // whole number of rows.
    struct Case {
        In in;
        double large, compact;
    } cases[] = {
        {{8, 6, false, 2, 1000, false, false}, 198, 138},  // 3 lines when it fits
        {{8, 6, true, 2, 1000, false, false}, 264, 184},
        {{8, 6, false, 2, 400, true, true}, 132, 92},  // squeezed: still two rows
        {{1, 6, false, 1, 400, true, true}, 66, 46},   // never more than the content
        {{0, 6, false, 1, 1000, false, false}, 0, 0},
        {{20, 20, false, 1, 700, false, true}, 480, 500},  // help takes 220 / 200 from the screen
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PickerMetrics::listHeight(c.in, true), c.large);
        EXPECT_DOUBLE_EQ(PickerMetrics::listHeight(c.in, false), c.compact);
    }
}

TEST(PickerMetrics, BadgeGeometry) {
    auto big = PickerMetrics::badge(36);
    EXPECT_DOUBLE_EQ(big.diameter, 16);
    EXPECT_NEAR(big.ring, 1.44, 1e-9);
    EXPECT_NEAR(big.dx, 1.92, 1e-9);
    EXPECT_NEAR(big.dy, 1.28, 1e-9);
    // Scaling 1.44 down from 36 to 16 would give 0.64, but the ring never gets thinner than 1
    // here.
    auto small = PickerMetrics::badge(16);
    EXPECT_DOUBLE_EQ(small.diameter, 7);
    EXPECT_DOUBLE_EQ(small.ring, 1);
    EXPECT_DOUBLE_EQ(PickerMetrics::badge(24).diameter, 11);
}

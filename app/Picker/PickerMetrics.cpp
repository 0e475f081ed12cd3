/*
 * Plain arithmetic for the picker's sizes: no widgets and no stored state, so a result depends on
 * its arguments alone. The column's width is settled first, then shared out with the panel beside
 * it, and the list's height follows from rows, columns and whatever else takes up room.
 */
#include "app/Picker/PickerMetrics.hpp"

#include <algorithm>
#include <cmath>

namespace qg::PickerMetrics {

double columnWidth(int columns, bool large) {
    double base = large ? 620 : 400;
    double factor = columns <= 1 ? 1.0 : columns == 2 ? 1.55 : columns == 3 ? 2.1 : 2.65;
    return base * factor;
}

Widths fit(double column, double windows, double available, bool large) {
    const double gap = windows > 0 ? spacing(large) : 0;
    double excess = column + gap + windows - available;
    if (available <= 0 || excess <= 0) return {column, windows};
    // Large example: 620 + 10 + 400 in 900 is 130 too wide. The panel gives 110 and stops at 290,
    // the column gives the other 20 and ends at 600.
    const double leastColumn = std::min(column, large ? 420.0 : 300.0);
    const double leastWindows = std::min(windows, large ? 290.0 : 230.0);
    const double panelGives = std::min(excess, windows - leastWindows);
    windows -= panelGives;
    excess -= panelGives;
    const double columnGives = std::min(excess, column - leastColumn);
    column -= columnGives;
    excess -= columnGives;
    // The panel's heading and buttons need its least width; the column wraps and scrolls, so it
    // narrows further first.
    const double floorColumn = std::min(column, large ? 300.0 : 220.0);
    const double columnGivesMore = std::min(excess, column - floorColumn);
    column -= columnGivesMore;
    excess -= columnGivesMore;
    if (excess > 0) {
        const double room = std::max(0.0, available - gap);
        const double share = room / (column + windows);
        column *= share;
        windows *= share;
    }
    return {column, windows};
}

double listHeight(const ListInput& in, bool large) {
    // The division rounds up: 5 rows in 2 columns make (5 + 1) / 2 = 3 lines, 138 high in the
    // compact size.
    int n = in.expanded ? in.rows : std::min(in.collapsedLimit, in.rows);
    int columns = std::max(1, in.columns);
    int lines = (n + columns - 1) / columns;
    double content = lines * lineHeight(large);
    double available = in.maxListHeight;
    if (in.siteInfoShown) available -= large ? 300 : 340;
    if (in.helpShown) available -= large ? 220 : 200;
    return std::min(content, std::max(large ? 132.0 : 92.0, available));
}

Badge badge(double size) {
    double d = std::round(size * 0.45);
    return {d, std::max(1.0, d * 0.09), d * 0.12, d * 0.08};
}

}  // namespace qg::PickerMetrics

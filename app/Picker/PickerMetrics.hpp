#pragma once

namespace qg {

// Sizes of the picker's column and list; every figure comes in a large and a compact size.
namespace PickerMetrics {

// Width of the picker column for a column count.
double columnWidth(int columns, bool large);

// The open-windows panel's width beside the column, and the room between the two.
inline double windowsWidth(bool large) { return large ? 400 : 290; }
inline double spacing(bool large) { return large ? 10 : 6; }

// The widths of the column and of the open-windows panel beside it (0: not shown) within
// `available` points (the screen's width less its margins; 0 or less: no limit). The panel
// gives way first, down to its least width, then the column down to its own; when even
// those do not fit, both share the room in proportion to them.
struct Widths {
    double column;
    double windows;
};
Widths fit(double column, double windows, double available, bool large);

struct ListInput {
    int rows = 0;  // all rows of the request
    int collapsedLimit = 0;
    bool expanded = false;
    int columns = 1;
    double maxListHeight = 0;
    bool siteInfoShown = false;
    bool helpShown = false;
};
// Height of the browser list: its content, but never less than two rows' worth of the
// available height and never more than the content.
double listHeight(const ListInput& input, bool large);

inline double rowHeight(bool large) { return large ? 62 : 42; }
inline double lineHeight(bool large) { return large ? 66 : 46; }

// Profile badge of a browser icon of side `size`.
struct Badge {
    double diameter;
    double ring;
    double dx;
    double dy;
};
Badge badge(double size);

}  // namespace PickerMetrics
}  // namespace qg

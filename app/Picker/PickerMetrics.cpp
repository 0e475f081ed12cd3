#include "app/Picker/PickerMetrics.hpp"

#include <algorithm>
#include <cmath>

namespace qg::PickerMetrics {

double columnWidth(int columns, bool large) {
    double base = large ? 620 : 400;
    double factor = columns <= 1 ? 1.0 : columns == 2 ? 1.55 : columns == 3 ? 2.1 : 2.65;
    return base * factor;
}

double listHeight(const ListInput& in, bool large) {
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

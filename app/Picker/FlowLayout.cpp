/*
 * Lays widgets out in wrapping lines. arrange() alone decides where lines break, and both the size
 * queries and setGeometry() go through it with the same sizes and gap, so the height reported for
 * a width matches the lines placed at that width.
 */
#include "app/Picker/FlowLayout.hpp"

#include <QWidget>

#include <algorithm>

namespace qg {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items, so those not taken out by then are deleted here.
FlowLayout::~FlowLayout() {
    while (auto* item = takeAt(0)) delete item;
}

std::vector<FlowLayout::Row> FlowLayout::arrange(std::optional<int> width, const std::vector<QSize>& sizes,
                                                 int spacing) {
    std::vector<Row> rows(1);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QSize& size = sizes[i];
        Row* row = &rows.back();
        // An item wider than the limit still gets a line of its own, since an empty line never
        // wraps. With width 100 and spacing 10, items of 40, 40 and 30 give lines of 90 and 30, as
        // 90 + 10 + 30 is over 100.
        if (width && !row->items.empty() && row->width + spacing + size.width() > *width) {
            rows.emplace_back();
            row = &rows.back();
        }
        row->width += size.width() + (row->items.empty() ? 0 : spacing);
        row->height = std::max(row->height, size.height());
        row->items.push_back(static_cast<int>(i));
    }
    return rows;
}

QSize FlowLayout::fittingSize(const std::vector<Row>& rows, int spacing) {
    // arrange() returns one empty line when there are no items; that counts as no size.
    if (rows.empty() || (rows.size() == 1 && rows[0].items.empty())) return {0, 0};
    int width = 0, height = 0;
    for (const auto& row : rows) {
        width = std::max(width, row.width);
        height += row.height;
    }
    height += spacing * static_cast<int>(rows.size() - 1);
    return {width, height};
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int FlowLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSize> FlowLayout::itemSizes() const {
    std::vector<QSize> sizes;
    for (auto* item : items_) {
        if (item->isEmpty()) {
            // An empty item, such as a hidden widget, keeps a zero-sized place so that the indexes
            // still match items_.
            sizes.emplace_back(0, 0);
            continue;
        }
        sizes.push_back(item->sizeHint());
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    return fittingSize(arrange(width, itemSizes(), gap_), gap_).height();
}

QSize FlowLayout::sizeHint() const { return fittingSize(arrange(std::nullopt, itemSizes(), gap_), gap_); }

// The widest and the tallest single item, which may come from different ones; the height that
// wrapping needs comes from heightForWidth().
QSize FlowLayout::minimumSize() const {
    int width = 0, height = 0;
    for (const auto& size : itemSizes()) {
        width = std::max(width, size.width());
        height = std::max(height, size.height());
    }
    return {width, height};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    auto sizes = itemSizes();
    int y = rect.top();
    for (const auto& row : arrange(rect.width(), sizes, gap_)) {
        int x = rect.left();
        for (int index : row.items) {
            const QSize& size = sizes[static_cast<size_t>(index)];
            // Centres the item in its line: one 20 high in a line of 30 starts 5 below the line's
            // top.
            items_[index]->setGeometry(QRect(QPoint(x, y + (row.height - size.height()) / 2), size));
            x += size.width() + gap_;
        }
        y += row.height + gap_;
    }
}

}  // namespace qg

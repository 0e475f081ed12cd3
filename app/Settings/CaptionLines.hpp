#pragma once

#include "app/Settings/SettingsStyle.hpp"

#include <QLayoutItem>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace qg {

// Empties the layout; its widgets are gone at once for lookups and deleted on the next turn.
inline void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Replaces the layout's caption lines (load errors, index issues) with these, one label each.
inline void showCaptionLines(QVBoxLayout* layout, const std::vector<std::string>& lines, const QColor& colour,
                             const QString& name) {
    clearLayout(layout);
    for (const auto& line : lines) {
        auto* label = SettingsStyle::caption(SettingsStyle::text(line), false, colour);
        label->setObjectName(name);
        layout->addWidget(label);
    }
}

}  // namespace qg

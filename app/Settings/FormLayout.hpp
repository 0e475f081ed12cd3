#pragma once

#include "Support/L10n.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <string>
#include <string_view>

// The grouped forms of the settings tabs: titled sections in a scrolling column.
namespace qg::FormLayout {

// A section titled with the localised text; `layout` receives its column.
inline QGroupBox* section(std::string_view title, QVBoxLayout*& layout) {
    auto* box = new QGroupBox(SettingsStyle::text(L10n::tr(title)));
    layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    return box;
}

// A caption below a control, localised.
inline QLabel* note(std::string_view english) { return SettingsStyle::caption(SettingsStyle::text(L10n::tr(english))); }

// A scrolling column that, as Tab or Shift+Tab moves the focus, shows the title of the
// focused control's section too, where the title and the control fit in view together.
class SectionsArea : public QScrollArea {
  protected:
    bool focusNextPrevChild(bool next) override {
        const bool moved = QScrollArea::focusNextPrevChild(next);
        QWidget* focus = widget() ? widget()->focusWidget() : nullptr;
        if (!moved || !focus) return moved;
        QGroupBox* box = nullptr;
        for (QWidget* at = focus->parentWidget(); at && at != widget() && !box; at = at->parentWidget())
            box = qobject_cast<QGroupBox*>(at);
        if (!box) return moved;
        const int top = box->mapTo(widget(), QPoint(0, 0)).y();
        const int bottom = focus->mapTo(widget(), QPoint(0, focus->height())).y();
        if (top < verticalScrollBar()->value() && bottom - top <= viewport()->height())
            verticalScrollBar()->setValue(top);
        return moved;
    }
};

// The column of sections that fills `owner`, scrolling when it is taller.
inline QVBoxLayout* scrollingColumn(QWidget* owner) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto* scroll = new SectionsArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // No Tab stop of its own: Tab goes to the first control, which the area scrolls into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return column;
}

// The index's status text with "Rebuild Now" at the end of the row; returns the text's label.
inline QLabel* indexRow(QBoxLayout* layout, QPushButton*& rebuild) {
    auto* row = new QHBoxLayout;
    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("indexStatus"));
    rebuild = new QPushButton(SettingsStyle::text(L10n::tr("Rebuild Now")));
    rebuild->setObjectName(QStringLiteral("rebuild"));
    row->addWidget(status);
    row->addStretch();
    row->addWidget(rebuild);
    layout->addLayout(row);
    return status;
}

}  // namespace qg::FormLayout

/*
 * Builds a permission guide once, in the constructor: wrapped step labels on top, a row of buttons
 * under them and the note last. The guide is read only then, so a changed guide needs a new view.
 */
#include "app/Settings/PermissionGuideView.hpp"

#include "Support/L10n.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qg {

using SettingsStyle::text;

PermissionGuideView::PermissionGuideView(const PermissionGuide& guide, std::vector<Button> buttons,
                                         std::function<void()> recheck, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(4);
    for (const auto& step : guide.steps) {
        auto* line = new QLabel(text(step));
        line->setWordWrap(true);
        steps->addWidget(line);
    }
    layout->addLayout(steps);
    auto* row = new QHBoxLayout;
    // The list was taken by value, so adding the recheck button leaves the caller's copy alone and
    // puts it last in the row.
    buttons.emplace_back(text(L10n::tr("Check Again")), std::move(recheck));
    for (auto& [label, action] : buttons) {
        auto* button = new QPushButton(label);
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(SettingsStyle::caption(text(guide.note)));
}

}  // namespace qg

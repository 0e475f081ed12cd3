/*
 * Shows the browser targets as a list of rows with the index state below, and redraws from
 * BrowsersTabModel instead of editing rows in place. A click changes the model; the host's signals
 * then lead back to rebuildRows, which discards the rows and makes new ones. A click can therefore
 * remove the very control that sent it, which is why rows queue their changes. The index part is
 * refreshed separately, when the catalog or the index changes.
 */
#include "app/Settings/BrowsersTab.hpp"

#include "Support/L10n.hpp"
#include "app/Picker/BrowserIcon.hpp"
#include "app/Settings/CaptionLines.hpp"
#include "app/Settings/FormLayout.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qg {

using SettingsStyle::caption;
using SettingsStyle::iconButton;
using SettingsStyle::text;

BrowsersTab::BrowsersTab(ModelSettingsHost& host, QWidget* parent) : QWidget(parent), host_(host), model_(host) {
    auto* layout = new QVBoxLayout(this);
    auto* list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(4, 4, 4, 4);
    rows_->setSpacing(2);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("browserList"));
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the rows' controls
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    // Also sets rebuild_, so it must come before the connect below and before the first
    // rebuildRows, which ends the Tab chain at that button.
    indexStatus_ = FormLayout::indexRow(layout, rebuild_);
    issues_ = new QVBoxLayout;
    layout->addLayout(issues_);
    connect(rebuild_, &QPushButton::clicked, this, [this] { model_.rebuildIndex(); });

    connect(&host_, &ModelSettingsHost::catalogChanged, this, &BrowsersTab::rebuildRows);
    connect(&host_, &ModelSettingsHost::settingsChanged, this, &BrowsersTab::rebuildRows);
    connect(&host_, &ModelSettingsHost::catalogChanged, this, &BrowsersTab::refreshIndex);
    connect(&host_, &ModelSettingsHost::indexChanged, this, &BrowsersTab::refreshIndex);
    // The signals report only later changes, so the first fill is made by hand, once the layouts
    // and the button exist.
    rebuildRows();
    refreshIndex();
}

void BrowsersTab::rebuildRows() {
    // Takes out the stretch at the end along with the rows, so stretches do not pile up from one
    // rebuild to the next.
    clearLayout(rows_);
    const auto rows = model_.rows();
    // Carries over from row to row, so the last control of one row is linked to the first of the
    // next. It stays null when there are no rows, and the link to the button is then skipped.
    QWidget* last = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* widget = row(rows[i], i);
        rows_->addWidget(widget);
        // Rows made anew come last in the focus chain: Tab goes through them in their
        // order, then on to Rebuild Now below them.
        for (auto* control : widget->findChildren<QWidget*>()) {
            // Tests one bit of the policy: Qt::StrongFocus (11) contains Qt::TabFocus (1) and
            // passes, while Qt::ClickFocus (2) and Qt::NoFocus (0) are skipped, as labels are.
            if (!(control->focusPolicy() & Qt::TabFocus)) continue;
            if (last) QWidget::setTabOrder(last, control);
            last = control;
        }
    }
    if (last) QWidget::setTabOrder(last, rebuild_);
    // Takes up the spare height, so that a short list stays at the top instead of spreading out.
    rows_->addStretch();
}

QWidget* BrowsersTab::row(const BrowsersTabModel::Row& row, size_t position) {
    auto* widget = new QFrame;
    widget->setObjectName(QStringLiteral("browserRow"));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->addWidget(new BrowserIcon(host_.browserIcon(row.target), host_.catalog().avatar(row.target), 22, widget));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* label = new QLabel(text(row.label));
    label->setObjectName(QStringLiteral("label"));
    texts->addWidget(label);
    if (row.accounts) texts->addWidget(caption(text(*row.accounts)));
    layout->addLayout(texts, 1);

    auto* shown = new QCheckBox(text(L10n::tr("Shown")), widget);
    shown->setObjectName(QStringLiteral("shown"));
    // Set before toggled is connected, so building a row does not itself count as a change by the
    // user.
    shown->setChecked(row.shown);
    auto* up = iconButton("go-up", QStringLiteral("\u25B2"), text(L10n::tr("Move Up")), widget);
    up->setObjectName(QStringLiteral("up"));
    up->setEnabled(row.canMoveUp);
    auto* down = iconButton("go-down", QStringLiteral("\u25BC"), text(L10n::tr("Move Down")), widget);
    down->setObjectName(QStringLiteral("down"));
    down->setEnabled(row.canMoveDown);
    // Screen readers hear which row a control acts on.
    shown->setAccessibleName(text(L10n::tr("%@: Shown", {row.label})));
    up->setAccessibleName(text(L10n::tr("%@: Move Up", {row.label})));
    down->setAccessibleName(text(L10n::tr("%@: Move Down", {row.label})));
    layout->addWidget(shown);
    layout->addWidget(up);
    layout->addWidget(down);
    // The row is rebuilt by the settings change each of these makes: act after the signal returns.
    connect(shown, &QCheckBox::toggled, this, [this, target = row.target](bool on) {
        // The target is captured by copy, as the row belongs to a list that is gone once
        // rebuildRows returns. With the tab as context, the queued call is dropped if the tab is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this, target, on] { model_.setShown(target, on); }, Qt::QueuedConnection);
    });
    // The position is the row's index when it was built: for row 2 this button calls move(2, -1)
    // and the next one move(2, +1). Each settings or catalog change rebuilds the rows and so
    // renews these indexes.
    connect(up, &QToolButton::clicked, this, [this, position] {
        QMetaObject::invokeMethod(
            this, [this, position] { model_.move(position, -1); }, Qt::QueuedConnection);
    });
    connect(down, &QToolButton::clicked, this, [this, position] {
        QMetaObject::invokeMethod(
            this, [this, position] { model_.move(position, +1); }, Qt::QueuedConnection);
    });
    return widget;
}

void BrowsersTab::refreshIndex() {
    indexStatus_->setText(text(model_.indexStatus()));
    // Replaces the earlier issue lines, so repeated refreshes do not add up and an empty list
    // leaves no lines.
    showCaptionLines(issues_, model_.issueLines(), SettingsStyle::orange, QStringLiteral("issue"));
}

}  // namespace qg

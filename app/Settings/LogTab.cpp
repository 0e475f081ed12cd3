/*
 * Shows the link log as a table, with the handling trace of the selected link below it.
 * LogTableModel keeps a copy of the rows, which changes only in reload(), while LogTab holds the
 * widgets and a LogTabModel that both classes share. Row i of the table must stand for entry i of
 * the host's log, since selections are turned into entry identifiers by position. Changes of the
 * log or the catalog reload the rows and put the selection back; changes of the settings only
 * update the controls around the table.
 */
#include "app/Settings/LogTab.hpp"

#include "Support/L10n.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qg {

using SettingsStyle::caption;
using SettingsStyle::text;

LogTableModel::LogTableModel(ModelSettingsHost& host, LogTabModel& model, QObject* parent)
    : QAbstractTableModel(parent), host_(host), model_(model) {
    reload();
}

// The rows are copied between the begin and end calls, so the view never asks for a row while the
// vector is half filled. A reset also drops the view's selection, which LogTab::entriesChanged()
// restores.
void LogTableModel::reload() {
    beginResetModel();
    rows_.clear();
    const size_t count = model_.count();
    rows_.reserve(count);
    for (size_t i = 0; i < count; ++i) rows_.push_back(model_.row(i));
    endResetModel();
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The last enumerator serves as the count: when is 0, openedIn is 4, so columns is 5. A new column
// has to go before it.
int LogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Column::columns; }

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& row = rows_[static_cast<size_t>(index.row())];
    switch (index.column()) {
    // A column too narrow elides its text in the middle; the tooltip holds all of it.
    case Column::when:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text(row.when);
        break;
    case Column::status:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text(row.status);
        break;
    case Column::from:
        if (role == Qt::DisplayRole) return text(row.from);
        // The tooltip falls back to the visible text when the row has no longer one of its own.
        if (role == Qt::ToolTipRole) return text(row.fromTooltip.empty() ? row.from : row.fromTooltip);
        // An entry without a source application, or one whose icon isn't found, falls through to
        // the empty value and shows text only.
        if (role == Qt::DecorationRole && row.sourceApp)
            if (auto icon = host_.sourceAppIcon(row.sourceApp)) return *icon;
        break;
    case Column::link:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text(row.link);
        break;
    case Column::openedIn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text(row.openedIn);
        break;
    default: break;
    }
    return {};
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Column::when: return text(L10n::tr("When"));
    case Column::status: return text(L10n::tr("Status"));
    case Column::from: return text(L10n::tr("From"));
    case Column::link: return text(L10n::tr("Link"));
    case Column::openedIn: return text(L10n::tr("Opened in"));
    default: return {};
    }
}

LogTab::LogTab(ModelSettingsHost& host, QWidget* parent) : QWidget(parent), host_(host), model_(host) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    notice_ = new QFrame;
    notice_->setObjectName(QStringLiteral("historyOff"));
    // The rule names the frame by its object name because QLabel is a QFrame too; a plain QFrame
    // rule would also paint the background and corners on the labels inside.
    notice_->setStyleSheet(
        QStringLiteral("QFrame#historyOff { background: rgba(128,128,128,20); border-radius: 8px; }"));
    auto* noticeLayout = new QVBoxLayout(notice_);
    noticeLayout->setContentsMargins(10, 10, 10, 10);
    noticeLayout->setSpacing(4);
    auto* title = new QLabel(text(L10n::tr("History is off")));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    noticeLayout->addWidget(title);
    auto* explanation = new QLabel(
        text(L10n::tr("QuillGate keeps no record of links (General \u203A Never keep a history). Only a link still "
                      "being handled appears here, until it is opened or cancelled.")));
    explanation->setWordWrap(true);
    SettingsStyle::useSecondaryText(explanation);
    noticeLayout->addWidget(explanation);
    layout->addWidget(notice_);

    rows_ = new LogTableModel(host_, model_, this);
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("logTable"));
    table_->setAccessibleName(text(L10n::tr("Links received")));
    // Tab goes on to the next control; the arrow keys move in the table.
    table_->setTabKeyNavigation(false);
    // The model comes before the column widths and the selection connection below: the header has
    // no sections without it, and setModel() gives the view a new selection model.
    table_->setModel(rows_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->setIconSize(QSize(14, 14));
    auto* header = table_->horizontalHeader();
    header->setMinimumSectionSize(60);
    const QFontMetrics metrics = table_->fontMetrics();
    // The width follows the font through a long sample date, with 16 pixels to spare and 130 as
    // the least. A sample 150 wide gives 166; one 100 wide would give 116 and is raised to 130.
    header->resizeSection(LogTableModel::when,
                          std::max(130, metrics.horizontalAdvance(QStringLiteral("Dec 30, 2026, 12:59 PM")) + 16));
    header->resizeSection(LogTableModel::status, 75);
    header->setSectionResizeMode(LogTableModel::status, QHeaderView::Interactive);
    header->resizeSection(LogTableModel::from, 150);
    // The link column takes whatever width the others leave, so it is the one that grows with the
    // window.
    header->setSectionResizeMode(LogTableModel::link, QHeaderView::Stretch);
    header->resizeSection(LogTableModel::openedIn, 170);
    layout->addWidget(table_, 1);

    trace_ = new QPlainTextEdit;
    trace_->setObjectName(QStringLiteral("trace"));
    trace_->setAccessibleName(text(L10n::tr("How the selected link was handled")));
    trace_->setReadOnly(true);
    trace_->setFixedHeight(90);
    trace_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    // Scales with the widget's font: 10 points become 8.5.
    mono.setPointSizeF(font().pointSizeF() * 0.85);
    trace_->setFont(mono);
    layout->addWidget(trace_);

    auto* bottom = new QHBoxLayout;
    reopen_ = new QPushButton(text(L10n::tr("Open Selected Elsewhere\u2026")));
    reopen_->setObjectName(QStringLiteral("reopen"));
    hint_ = caption(
        text(L10n::tr("To keep no record of links at all, turn on \u201CNever keep a history\u201D in General.")));
    hint_->setWordWrap(false);
    auto* clear = new QPushButton(text(L10n::tr("Clear Log")));
    clear->setObjectName(QStringLiteral("clearLog"));
    bottom->addWidget(reopen_);
    bottom->addStretch();
    bottom->addWidget(hint_);
    bottom->addWidget(clear);
    layout->addLayout(bottom);

    connect(reopen_, &QPushButton::clicked, this, [this] { model_.reopenSelected(); });
    connect(clear, &QPushButton::clicked, this, [this] { model_.clear(); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LogTab::selectionChanged);
    connect(&host_, &ModelSettingsHost::entriesChanged, this, &LogTab::entriesChanged);
    connect(&host_, &ModelSettingsHost::settingsChanged, this, &LogTab::refresh);
    // The rows are copies, so a changed catalog shows in them only after a reload; refresh() alone
    // would leave the table as it was.
    connect(&host_, &ModelSettingsHost::catalogChanged, this, &LogTab::entriesChanged);
    // Runs last because it sets the visibility or state of widgets made throughout the
    // constructor.
    refresh();
}

void LogTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appear();
}

void LogTab::selectRow(int row) { table_->selectRow(row); }

void LogTab::entriesChanged() {
    // The selection is the model's, by identifier: the table is redrawn around it.
    const auto kept = model_.selection();
    {
        // While the signals are blocked, selecting the row again doesn't run selectionChanged(),
        // so the model's selection isn't written here and refresh() runs just once, after the
        // block. If the entry is gone from the log, no row is selected.
        const QSignalBlocker block(table_->selectionModel());
        rows_->reload();
        const auto& entries = host_.logEntries();
        for (size_t i = 0; kept && i < entries.size(); ++i)
            if (entries[i].id == *kept) table_->selectRow(static_cast<int>(i));
    }
    refresh();
}

void LogTab::selectionChanged() {
    const auto selected = table_->selectionModel()->selectedRows();
    const auto& entries = host_.logEntries();
    // The host's log is live while the table shows a copy, so the row may lie past the end of a
    // log that has just become shorter. That case is treated as no selection.
    if (!selected.isEmpty() && selected.front().row() < static_cast<int>(entries.size()))
        model_.select(entries[static_cast<size_t>(selected.front().row())].id);
    else
        model_.select(std::nullopt);
    refresh();
}

// Takes everything from the model and changes nothing in it, so it can be called after any event.
// Without a trace the box is hidden and keeps its old text, which is replaced before it is shown
// again.
void LogTab::refresh() {
    notice_->setVisible(model_.historyOff());
    hint_->setVisible(!model_.historyOff());
    reopen_->setEnabled(model_.canReopen());
    const auto trace = model_.trace();
    trace_->setVisible(trace.has_value());
    if (trace) {
        QStringList lines;
        for (const auto& line : *trace) lines << text(line);
        trace_->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

}  // namespace qg

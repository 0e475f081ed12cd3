#pragma once

#include "SettingsPanes/LogTabModel.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qg {

// The decision log as table rows, made again whenever the log view changes.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { when, status, from, link, openedIn, columns };

    LogTableModel(ModelSettingsHost& host, LogTabModel& model, QObject* parent = nullptr);
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    ModelSettingsHost& host_;
    LogTabModel& model_;
    std::vector<LogTabModel::Row> rows_;
};

// The Log tab: the table of logged links, the selected one's trace, offering it again
// and clearing the log, and the notice while no history is kept.
class LogTab : public QWidget {
    Q_OBJECT
  public:
    explicit LogTab(ModelSettingsHost& host, QWidget* parent = nullptr);

    LogTabModel& model() { return model_; }
    QTableView* table() const { return table_; }
    // Selects the row of the log at the position (newest first).
    void selectRow(int row);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void entriesChanged();
    void selectionChanged();
    void refresh();

    ModelSettingsHost& host_;
    LogTabModel model_;
    LogTableModel* rows_ = nullptr;
    QWidget* notice_ = nullptr;
    QTableView* table_ = nullptr;
    QPlainTextEdit* trace_ = nullptr;
    QPushButton* reopen_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace qg

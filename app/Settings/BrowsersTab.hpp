#pragma once

#include "SettingsPanes/BrowsersTabModel.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qg {

// The Browsers tab: one row per browser target with its icon, label and accounts, the
// "Shown" switch and the buttons that move it; below, the signal index and the sources
// it could not read.
class BrowsersTab : public QWidget {
    Q_OBJECT
  public:
    explicit BrowsersTab(ModelSettingsHost& host, QWidget* parent = nullptr);

    BrowsersTabModel& model() { return model_; }

  private:
    void rebuildRows();
    void refreshIndex();
    QWidget* row(const BrowsersTabModel::Row& row, size_t position);

    ModelSettingsHost& host_;
    BrowsersTabModel model_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* indexStatus_ = nullptr;
    QPushButton* rebuild_ = nullptr;
    QVBoxLayout* issues_ = nullptr;
};

}  // namespace qg

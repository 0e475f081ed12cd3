#pragma once

#include "SettingsPanes/SignalsTabModel.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qg {

// The Signals tab: the sources of a decision in their order with their switches, the
// browsers whose data cannot be read, whether window titles can be read, and the index.
class SignalsTab : public QWidget {
    Q_OBJECT
  public:
    explicit SignalsTab(ModelSettingsHost& host, QWidget* parent = nullptr);

    SignalsTabModel& model() { return model_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* accessSection();
    QWidget* windowSection();
    QWidget* indexSection();
    void refresh();

    ModelSettingsHost& host_;
    SignalsTabModel model_;
    QWidget* access_ = nullptr;
    QLabel* withheld_ = nullptr;
    QLabel* titlesReadable_ = nullptr;
    QWidget* titlesBlocked_ = nullptr;
    QLabel* indexStatus_ = nullptr;
    QVBoxLayout* issues_ = nullptr;
    QWidget* dataGuide_ = nullptr;
};

}  // namespace qg

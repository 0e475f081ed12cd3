#pragma once

#include "SettingsPanes/GeneralTabModel.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace qg {

// The General tab: default browser, start at login, routing and picker options, the
// launcher, the popularity list and the data folder with the files' load errors.
class GeneralTab : public QWidget {
    Q_OBJECT
  public:
    explicit GeneralTab(ModelSettingsHost& host, QWidget* parent = nullptr);

    GeneralTabModel& model() { return model_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* defaultBrowserSection();
    QWidget* startupSection();
    QWidget* routingSection();
    QWidget* launcherSection();
    QWidget* popularitySection();
    QWidget* veljaSection();
    QWidget* configurationSection();
    // Shows the state that is not a setting: default status, login entry, popularity, load errors.
    void refresh();

    ModelSettingsHost& host_;
    GeneralTabModel model_;
    QWidget* isDefault_ = nullptr;
    QWidget* checking_ = nullptr;  // until the first status read
    QWidget* notDefault_ = nullptr;
    QPushButton* makeDefault_ = nullptr;  // busy while the desktop's helpers run
    QCheckBox* checkDefault_ = nullptr;
    QCheckBox* openAtLogin_ = nullptr;
    QLabel* loginError_ = nullptr;
    QLabel* popularityStatus_ = nullptr;
    QLabel* popularityError_ = nullptr;
    QVBoxLayout* loadErrors_ = nullptr;
};

}  // namespace qg

#pragma once

#include "SettingsPanes/IntegrationTabModel.hpp"
#include "app/Settings/FormControls.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace qg {

// The Integration tab: the alternative browser, mail links, open options, copied-link
// cleaning, the tray icon and the other ways links come in.
class IntegrationTab : public QWidget {
    Q_OBJECT
  public:
    explicit IntegrationTab(ModelSettingsHost& host, QWidget* parent = nullptr);

    IntegrationTabModel& model() { return model_; }
    QPushButton* forgetButton() const { return forget_; }
    QLabel* rememberedLabel() const { return remembered_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // The tab's sections from top to bottom.
    QWidget* alternativeSection();
    QWidget* mailSection();
    QHBoxLayout* rememberedMailRow();
    QWidget* openSection();
    QWidget* copiedSection();
    QWidget* traySection();
    QHBoxLayout* trayIconStyles();
    QWidget* othersSection();
    void watchRememberedMail();
    void sync();
    void fillBrowsers();

    ModelSettingsHost& host_;
    DesktopHost& desktop_;
    IntegrationTabModel model_;
    FormControls::Syncs syncs_;
    QComboBox* browser_ = nullptr;
    QWidget* mailDefault_ = nullptr;
    QWidget* mailChecking_ = nullptr;  // until the first status read
    QWidget* mailNotDefault_ = nullptr;
    QLabel* remembered_ = nullptr;
    QPushButton* forget_ = nullptr;
    QWidget* clipboardRow_ = nullptr;
};

}  // namespace qg

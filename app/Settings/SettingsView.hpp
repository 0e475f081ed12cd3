#pragma once

#include "SettingsPanes/SettingsTabs.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QWidget>

class QTabWidget;

namespace qg {

// The settings window's content: the eight tabs over the application model, at a
// fixed size. A rule waiting to be edited brings the Rules tab forward.
class SettingsView : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsView(ModelSettingsHost& host, QWidget* parent = nullptr);

    SettingsTab tab() const { return shell_.tab(); }
    void select(SettingsTab tab);
    // The widget of a tab.
    QWidget* page(SettingsTab tab) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void followRuleToEdit();

    ModelSettingsHost& host_;
    SettingsShell shell_;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace qg

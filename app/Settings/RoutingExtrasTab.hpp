#pragma once

#include "SettingsPanes/RoutingExtrasModel.hpp"
#include "app/Settings/FormControls.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QWidget>

#include <set>

class QLineEdit;
class QVBoxLayout;

namespace qg {

// The Links tab: redirects and short links, the https upgrade and its exceptions, the
// app links, the Focus default and the locked-screen switch.
class RoutingExtrasTab : public QWidget {
    Q_OBJECT
  public:
    explicit RoutingExtrasTab(ModelSettingsHost& host, QWidget* parent = nullptr);

    QLineEdit* exceptionsField() const { return exceptions_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void sync();
    void rebuildAppLinks();
    void rebuildFocus();

    ModelSettingsHost& host_;
    RoutingExtrasModel model_;
    FormControls::Syncs syncs_;
    QLineEdit* exceptions_ = nullptr;
    QVBoxLayout* appLinks_ = nullptr;
    QVBoxLayout* focus_ = nullptr;
    std::set<std::string> present_;
};

}  // namespace qg

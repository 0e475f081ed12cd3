#pragma once

#include "app/Interfaces/SettingsWindow.hpp"
#include "app/Settings/ModelSettingsHost.hpp"
#include "app/Settings/SettingsView.hpp"

#include <QPointer>

namespace qg {

class AppModel;

// The one settings window ("QuillGate Settings"): made on first use, kept when closed,
// brought to the front whenever it is asked for.
class SettingsWindowController : public SettingsWindow {
  public:
    explicit SettingsWindowController(AppModel& model) : host_(model) {}
    ~SettingsWindowController() override;
    void show() override;
    void showTab(SettingsTab tab) override;
    // The window once it was shown.
    SettingsView* view() const { return view_; }

  private:
    ModelSettingsHost host_;
    QPointer<SettingsView> view_;
};

}  // namespace qg

#pragma once

#include "SettingsPanes/DesktopHost.hpp"
#include "SettingsPanes/SettingsHost.hpp"

#include <QString>

#include <functional>
#include <string_view>
#include <vector>

class QLabel;
class QWidget;

namespace qg {

// The pieces of the settings window's forms beside the bound controls: status lines
// with their icon, and the steps that show the model's values in other controls.
namespace FormControls {

// An icon and a text in the line's colour; the text wraps and can be updated with `setStatus`.
QWidget* statusLabel(const StatusLine& line);
void setStatus(QWidget* label, const StatusLine& line);

// Keeps the mouse wheel from changing values while it scrolls the forms under `root`: there,
// combo boxes, spin boxes and sliders (scroll bars aside) take the wheel only while they have
// the keyboard focus, which a click or Tab gives them, never the wheel itself. Otherwise the
// wheel goes on to the scroll area around them. Controls added under `root` later are
// covered as well.
void wheelOnlyWithFocus(QWidget* root);

// What a form does to show the model's current values: each control adds the step that
// sets it, and `sync` runs them all with the controls' own signals blocked.
class Syncs {
  public:
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void sync() const;

  private:
    std::vector<std::function<void()>> steps_;
};

}  // namespace FormControls
}  // namespace qg

#pragma once

#include "SettingsPanes/DesktopHost.hpp"
#include "SettingsPanes/SettingsHost.hpp"

#include <QIcon>
#include <QString>

#include <functional>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace qg {

// The pieces of the settings window's forms: titled sections in a scrolling page,
// controls that show the model's settings, status lines with their icon.
namespace FormControls {

// Removes the layout's rows; their widgets go once the current event is handled.
void clear(QLayout* layout);

// A page that scrolls, with its column of sections.
QScrollArea* page(QVBoxLayout*& column, QWidget* parent = nullptr);
// A titled section appended to the column; returns its column of rows.
QVBoxLayout* section(QVBoxLayout* column, const QString& title, QGroupBox** box = nullptr);

// The theme icon standing for a system symbol's name; null when the theme has none.
QIcon symbolIcon(std::string_view symbol);
// An icon and a text in the line's colour; the text wraps and can be updated with `setStatus`.
QWidget* statusLabel(const StatusLine& line);
void setStatus(QWidget* label, const StatusLine& line);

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

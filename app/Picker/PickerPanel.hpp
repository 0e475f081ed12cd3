#pragma once

#include <QWidget>

#include <functional>

namespace qg {

// The floating panel that carries the picker: frameless, above other windows, without a
// taskbar entry, and able to take the keyboard. See-through where the picker's rounded
// panels leave room when the window system can blend it with what lies beneath (see
// Compositing), else opaque in the picker's material. Reports losing the keyboard
// through `onDeactivated`.
class PickerPanel : public QWidget {
  public:
    explicit PickerPanel(bool seeThrough = true, QWidget* parent = nullptr);

    std::function<void()> onDeactivated;

  protected:
    bool event(QEvent* event) override;
};

}  // namespace qg

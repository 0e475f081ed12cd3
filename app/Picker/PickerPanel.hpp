#pragma once

#include <QWidget>

#include <functional>

namespace qg {

// The floating panel that carries the picker: frameless, above other windows, without a
// taskbar entry, and able to take the keyboard. See-through where the picker's rounded
// panels leave room when the window system can blend it with what lies beneath (see
// Compositing), else opaque in the picker's material. Reports taking and losing the
// keyboard through `onActivated` and `onDeactivated`, and a close asked by the window system through
// `onCloseRequested`.
class PickerPanel : public QWidget {
  public:
    explicit PickerPanel(bool seeThrough = true, QWidget* parent = nullptr);

    std::function<void()> onDeactivated;
    std::function<void()> onActivated;
    // The window system closes the panel (a key or menu of the window manager, the
    // session ending).
    std::function<void()> onCloseRequested;

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qg

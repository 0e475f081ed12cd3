#pragma once

#include <QPointer>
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

    // A ring around the control of the panel that has the keyboard focus, drawn above the
    // panel's content (its controls draw none of their own); text fields draw their own.
    class FocusRing : public QWidget {
      public:
        explicit FocusRing(QWidget* panel);
        // The ring's rectangle in the panel; empty when none is drawn.
        QRect ring() const;

      protected:
        bool eventFilter(QObject* watched, QEvent* event) override;
        void paintEvent(QPaintEvent* event) override;

      private:
        void follow(QWidget* focused);
        QPointer<QWidget> target_;
    };

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qg

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace qg {

// One small window above ordinary windows (titled, closable, fixed in size, centred),
// shown on demand: a second request brings the open one forward. A closed window is
// gone; the next request builds a new one.
class FloatingWindow : public QObject {
    Q_OBJECT
  public:
    using Content = std::function<QWidget*()>;
    explicit FloatingWindow(QObject* parent = nullptr) : QObject(parent) {}
    ~FloatingWindow() override;

    // Shows `content()` in a new window titled `title`, or brings the open window
    // forward (then neither `content` nor `onClose` is used). `onClose` runs once,
    // when that window closes.
    void show(const QString& title, const Content& content, std::function<void()> onClose = {});
    QWidget* window() const { return window_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    std::function<void()> onClose_;
};

// Puts a window in the middle of the screen under the pointer and brings it forward.
void presentCentred(QWidget* window);

}  // namespace qg

#include "app/Platform/ScreenFit.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qg::ScreenFit {

namespace {

// A title bar and borders, until the window system tells the frame it put around the window.
const QMargins assumedFrame(4, 32, 4, 4);

// Once shown, the window system's frame is known a moment later.
constexpr int settleMs = 150;

QSize inner(const QRect& area, const QMargins& frame) {
    return QSize(std::max(1, area.width() - frame.left() - frame.right()),
                 std::max(1, area.height() - frame.top() - frame.bottom()));
}

class Keeper : public QObject {
  public:
    Keeper(QWidget* window, QSize preferred, QSize least)
        : QObject(window), window_(window), preferred_(preferred), least_(least) {
        window->installEventFilter(this);
        settle_.setSingleShot(true);
        settle_.setInterval(settleMs);
        connect(&settle_, &QTimer::timeout, this, [this] { fit(false); });
    }

    // Sizes and places the window on its screen; `first`: before it is shown.
    void fit(bool first) {
        QWidget* window = window_;
        QScreen* screen = screenOf(first);
        if (!window || !screen) return;
        watch(screen);
        const QRect area = screen->availableGeometry();
        const bool framed = !first && window->isVisible() && window->frameGeometry() != window->geometry();
        const QRect frameRect = window->frameGeometry(), rect = window->geometry();
        const QMargins frame = framed ? QMargins(rect.left() - frameRect.left(), rect.top() - frameRect.top(),
                                                 frameRect.right() - rect.right(), frameRect.bottom() - rect.bottom())
                                      : assumedFrame;
        window->setMinimumSize(ScreenFit::least(area, least_, frame));
        QRect wanted(rect.topLeft(), first ? preferred_ : rect.size());
        if (first) wanted.moveCenter(centre(area));
        const QRect place = fitted(area, wanted, frame);
        if (place.size() != rect.size()) window->resize(place.size());
        // Where clients do not place their windows, the compositor does.
        if (QGuiApplication::platformName() == QLatin1String("wayland")) return;
        if (first || place.topLeft() != rect.topLeft())
            window->move(place.topLeft() - QPoint(frame.left(), frame.top()));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) {
            settle_.start();
            if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
                handle_ = handle;
                connect(handle, &QWindow::screenChanged, this, [this] { settle_.start(); });
            }
        }
        return false;
    }

  private:
    QScreen* screenOf(bool first) const {
        if (!first && window_->screen()) return window_->screen();
        if (QWidget* parent = window_->parentWidget(); parent && parent->window()->isVisible())
            return parent->window()->screen();
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        return screen ? screen : QGuiApplication::primaryScreen();
    }

    QPoint centre(const QRect& area) const {
        if (QWidget* parent = window_->parentWidget(); parent && parent->window()->isVisible())
            return parent->window()->geometry().center();
        return area.center();
    }

    void watch(QScreen* screen) {
        if (screen == watched_) return;
        if (watched_) disconnect(watched_, nullptr, this, nullptr);
        watched_ = screen;
        // A new free area or scale: the window is fitted again.
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { settle_.start(); });
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { settle_.start(); });
    }

    QPointer<QWidget> window_;
    QSize preferred_, least_;
    QTimer settle_;
    QPointer<QScreen> watched_;
    QPointer<QWindow> handle_;
};

}  // namespace

QRect fitted(const QRect& area, const QRect& wanted, const QMargins& frame) {
    const QSize room = inner(area, frame);
    QRect place(wanted.topLeft(), wanted.size().boundedTo(room));
    const QRect inside(area.topLeft() + QPoint(frame.left(), frame.top()), room);
    place.moveLeft(std::clamp(place.left(), inside.left(), inside.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), inside.top(), inside.bottom() + 1 - place.height()));
    return place;
}

QSize least(const QRect& area, const QSize& least, const QMargins& frame) {
    return least.boundedTo(inner(area, frame));
}

void keepWhole(QWidget* window, const QSize& preferred, const QSize& least) {
    auto* keeper = new Keeper(window, preferred, least);
    keeper->fit(true);
}

}  // namespace qg::ScreenFit

/*
 * Keeps at most one small window open and reports when it closes. show() either raises the open
 * window or builds a new one, and eventFilter() watches for its close event to forget it and run
 * the callback. Escape and the title bar button both go through close(), so they end the same way.
 */
#include "app/Shell/FloatingWindow.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace qg {

// Sizes the window first, since centring needs its final size. On a free area of 1920 by 1080 at
// the origin, a 400 by 300 window goes to (759, 389), as QRect puts the centre at (959, 539).
void presentCentred(QWidget* window) {
    window->adjustSize();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// The filter is removed before the delete, so destroying this object does not run onClose.
FloatingWindow::~FloatingWindow() {
    if (window_) {
        window_->removeEventFilter(this);
        delete window_;
    }
}

void FloatingWindow::show(const QString& title, const Content& content, std::function<void()> onClose) {
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    onClose_ = std::move(onClose);
    // A dialog to the window manager: closable only, never minimised or maximised.
    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, window, &QWidget::close);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content());
    // Ties the window to the size its content asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    window->installEventFilter(this);
    window_ = window;
    presentCentred(window);
}

bool FloatingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        // The window is let go before the callback runs, and the callback is moved out of its
        // member first. It may therefore call show() again, which builds a new window and stores a
        // new onClose_.
        window_->removeEventFilter(this);
        window_ = nullptr;  // deleted on close
        auto action = std::move(onClose_);
        onClose_ = nullptr;
        if (action) action();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qg

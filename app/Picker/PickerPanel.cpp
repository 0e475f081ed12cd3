/*
 * Gives the picker its window and marks the focused control in it. The panel passes activation,
 * deactivation and close requests on to its callbacks and then lets QWidget handle the event as
 * usual. Its focus ring is a child widget laid over the whole panel, which follows the
 * application's focus changes and the panel's own resizes.
 */
#include "app/Picker/PickerPanel.hpp"

#include "app/Picker/PickerStyle.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace qg {

PickerPanel::PickerPanel(bool seeThrough, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    if (seeThrough) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        QPalette fill = palette();
        fill.setColor(QPalette::Window, PickerStyle::material());
        setPalette(fill);
        setAutoFillBackground(true);
    }
    setFocusPolicy(Qt::StrongFocus);
    // Window managers and task lists name windows by their title.
    setWindowTitle(QStringLiteral("QuillGate"));
    // The panel owns the ring as its child, so no pointer is kept.
    new FocusRing(this);
}

PickerPanel::FocusRing::FocusRing(QWidget* panel) : QWidget(panel) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    panel->installEventFilter(this);
}

void PickerPanel::FocusRing::follow(QWidget* focused) {
    QWidget* panel = parentWidget();
    // A text field draws its own focus; the panel itself has none to show.
    const bool shown = focused && focused != panel && panel->isAncestorOf(focused) && focused->isVisible() &&
                       !qobject_cast<QLineEdit*>(focused);
    // A guarded pointer: once the control is deleted, painting and ring() find null and do
    // nothing.
    target_ = shown ? focused : nullptr;
    if (!shown) {
        hide();
        return;
    }
    setGeometry(panel->rect());
    raise();
    show();
    update();
}

QRect PickerPanel::FocusRing::ring() const {
    if (!target_) return {};
    return QRect(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size()).adjusted(-2, -2, 2, 2);
}

// The zero timer waits because a filter runs before the panel handles the event, when the controls
// still have their old places.
bool PickerPanel::FocusRing::eventFilter(QObject* watched, QEvent* event) {
    // The panel's content is laid out anew as it changes: the ring follows its control.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { follow(QApplication::focusWidget()); });
    return QWidget::eventFilter(watched, event);
}

void PickerPanel::FocusRing::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(PickerStyle::accent(), 2));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width of 2, so the stroke stays inside ring().
    p.drawRoundedRect(QRectF(ring()).adjusted(1, 1, -1, -1), 6, 6);
}

void PickerPanel::closeEvent(QCloseEvent* event) {
    // Calls a copy, so the callback may replace or clear onCloseRequested while it runs.
    if (auto closing = onCloseRequested) closing();
    QWidget::closeEvent(event);
}

bool PickerPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && onDeactivated) onDeactivated();
    if (event->type() == QEvent::WindowActivate && onActivated) onActivated();
    return QWidget::event(event);
}

}  // namespace qg

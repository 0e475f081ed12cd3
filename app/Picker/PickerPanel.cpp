#include "app/Picker/PickerPanel.hpp"

#include "app/Picker/PickerStyle.hpp"

#include <QCloseEvent>
#include <QEvent>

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
}

void PickerPanel::closeEvent(QCloseEvent* event) {
    if (auto closing = onCloseRequested) closing();
    QWidget::closeEvent(event);
}

bool PickerPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && onDeactivated) onDeactivated();
    if (event->type() == QEvent::WindowActivate && onActivated) onActivated();
    return QWidget::event(event);
}

}  // namespace qg

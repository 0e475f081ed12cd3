#include "app/Settings/FormControls.hpp"

#include "Support/L10n.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <map>

namespace qg {

QString SettingsStyle::localized(std::string_view key) { return text(L10n::tr(key)); }

}  // namespace qg

namespace qg::FormControls {

namespace {
QColor toneColour(StatusLine::Tone tone, const QPalette& palette) {
    switch (tone) {
    case StatusLine::Tone::good: return QColor(0x1e, 0x8a, 0x3c);
    case StatusLine::Tone::warning: return SettingsStyle::orange;
    case StatusLine::Tone::secondary: return SettingsStyle::secondary(palette);
    case StatusLine::Tone::plain: break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}
}  // namespace

QWidget* statusLabel(const StatusLine& line) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("statusIcon"));
    auto* text = new QLabel;
    text->setObjectName(QStringLiteral("statusText"));
    text->setWordWrap(true);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    setStatus(row, line);
    return row;
}

void setStatus(QWidget* label, const StatusLine& line) {
    auto* icon = label->findChild<QLabel*>(QStringLiteral("statusIcon"));
    auto* text = label->findChild<QLabel*>(QStringLiteral("statusText"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColour(line.tone, QApplication::palette(label)));
    icon->setPalette(palette);
    text->setPalette(palette);
    const QString symbol = QString::fromStdString(line.symbol);
    const QIcon themed = PickerIcons::themeIcon(symbol);
    if (!themed.isNull())
        icon->setPixmap(themed.pixmap(16, 16));
    else
        icon->setText(PickerIcons::character(symbol));
    icon->setVisible(!line.symbol.empty());
    text->setText(SettingsStyle::text(line.text));
}

namespace {
// The dynamic property that marks a root whose controls take the wheel only with the focus.
constexpr const char* wheelOnlyWithFocusProperty = "qgWheelOnlyWithFocus";

// `object` when it is a combo box, spin box or slider under a marked root.
QWidget* guardedControl(QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    const bool control = qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                         (qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget));
    if (!control) return nullptr;
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(wheelOnlyWithFocusProperty).toBool()) return widget;
    return nullptr;
}

// The wheel no longer gives the focus; a click and Tab still do.
void noFocusByWheel(QWidget* control) {
    if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
}

// Watches the whole application, so that controls made after their form are covered too:
// a control is adjusted when it is polished (before it is first shown), and a wheel turned
// over it without the focus is ignored, which passes it on to the widgets around it.
class WheelGuard : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (QWidget* control = guardedControl(watched)) noFocusByWheel(control);
        } else if (event->type() == QEvent::Wheel) {
            QWidget* control = guardedControl(watched);
            if (control && !control->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return false;
    }
};
}  // namespace

void wheelOnlyWithFocus(QWidget* root) {
    static QPointer<WheelGuard> guard;
    if (!guard) {
        guard = new WheelGuard(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(guard);
    }
    root->setProperty(wheelOnlyWithFocusProperty, true);
    for (auto* child : root->findChildren<QWidget*>())
        if (QWidget* control = guardedControl(child)) noFocusByWheel(control);
}

void Syncs::sync() const {
    for (const auto& step : steps_) step();
}

}  // namespace qg::FormControls

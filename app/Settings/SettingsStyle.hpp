#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QToolButton>

#include <string>
#include <string_view>

namespace qg::SettingsStyle {

inline QString text(const std::string& value) { return QString::fromStdString(value); }
// The localised text of an English key.
QString localized(std::string_view key);

// Text that matters less than the text around it, yet is read: the window's text colour
// a third of the way to its background (the disabled colour is too faint to read).
inline QColor secondary(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    auto blend = [](int a, int b) { return (a * 2 + b) / 3; };
    return QColor(blend(text.red(), window.red()), blend(text.green(), window.green()),
                  blend(text.blue(), window.blue()));
}

// Draws the widget's text in the secondary colour above.
inline void useSecondaryText(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    widget->setPalette(palette);
}

// A small label in the caption size, optionally monospaced and coloured.
inline QLabel* caption(const QString& content, bool mono = false, const QColor& colour = {}) {
    auto* label = new QLabel(content);
    QFont font = mono ? QFont(QStringLiteral("monospace")) : label->font();
    font.setPointSizeF(label->font().pointSizeF() * 0.85);
    label->setFont(font);
    label->setWordWrap(true);
    if (!colour.isValid()) {
        useSecondaryText(label);
        return label;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The icon at `size`, drawn faded when disabled: the style's own disabled form of a dark
// symbolic icon is hardly lighter than the icon itself.
inline QIcon fadedWhenDisabled(const QIcon& icon, QSize size) {
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap normal = icon.pixmap(size, ratio);
        QPixmap faded(normal.size());
        faded.fill(Qt::transparent);
        {
            QPainter painter(&faded);
            painter.setOpacity(0.3);
            painter.drawPixmap(0, 0, normal);
        }
        faded.setDevicePixelRatio(normal.devicePixelRatio());
        result.addPixmap(normal, QIcon::Normal);
        result.addPixmap(faded, QIcon::Disabled);
    }
    return result;
}

// A flat button with the theme's icon, or the fallback text where the theme has none;
// either looks faded while the button is disabled. `name` is what it does, for its
// tooltip and for screen readers (neither the icon nor the fallback says it).
inline QToolButton* iconButton(const char* themeIcon, const QString& fallback, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(name);
    button->setAccessibleName(name);
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeIcon));
    if (icon.isNull())
        button->setText(fallback);  // the disabled text colour is faded already
    else
        button->setIcon(fadedWhenDisabled(icon, button->iconSize()));
    button->setAutoRaise(true);
    return button;
}

inline const QColor orange{0xd0, 0x70, 0x00};
inline const QColor red{0xc0, 0x20, 0x20};

}  // namespace qg::SettingsStyle

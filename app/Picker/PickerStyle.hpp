#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace qg::PickerStyle {

// Colours of the picker on the desktop's light panel.
inline QColor primary() { return QColor(0x1d, 0x1d, 0x1f); }
inline QColor secondary() { return QColor(0x6e, 0x6e, 0x73); }
inline QColor secondary(double opacity) {
    QColor c(0x78, 0x78, 0x80);
    c.setAlphaF(opacity);
    return c;
}
inline QColor accent() { return QColor(0x0a, 0x6c, 0xff); }
inline QColor accent(double opacity) {
    QColor c = accent();
    c.setAlphaF(opacity);
    return c;
}
inline QColor material() { return QColor(0xf4, 0xf4, 0xf6); }
inline QColor materialEdge() { return QColor(0, 0, 0, 40); }

// A system font of a pixel size and weight; the text styles are sizes of it.
QFont typeface(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false, bool rounded = false);
inline double callout(bool large) { return large ? 12 : 10; }   // callout / caption
inline double caption2(bool large) { return large ? 12 : 10; }  // callout / caption2

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A label made of a symbol and a text.
QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                     int spacing = 4, QWidget* parent = nullptr, bool wrap = false);
QString qs(const std::string& text);

}  // namespace qg::PickerStyle

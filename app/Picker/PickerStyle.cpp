/*
 * Small factories that give the picker's labels their font, colour and symbol, so that the views
 * need no styling code of their own.
 */
#include "app/Picker/PickerStyle.hpp"

#include "app/Picker/PickerIcons.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>

namespace qg::PickerStyle {

QFont typeface(double size, QFont::Weight weight, bool monospaced, bool rounded) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    (void)rounded;  // the desktop has no rounded system design; the regular face stands in
    // Qt refuses a pixel size of zero or less, so tiny sizes are raised to 1.
    f.setPixelSize(std::max(1, qRound(size)));
    f.setWeight(weight);
    return f;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color, int spacing,
                     QWidget* parent, bool wrap) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto* icon = new QLabel(box);
    // Reads the pixel size, so the font must have been set in pixels, as typeface does; one set in
    // points reports -1.
    int side = qRound(font.pixelSize() * 1.15);
    icon->setPixmap(PickerIcons::symbol(symbol, side, color));
    layout->addWidget(icon, 0, wrap ? Qt::AlignTop : Qt::AlignVCenter);
    if (!text.isEmpty()) {
        auto* words = label(text, font, color, box);
        words->setWordWrap(wrap);
        layout->addWidget(words, wrap ? 1 : 0);
    }
    // Without wrapping, the stretch takes the spare width and keeps icon and text together on the
    // left.
    if (!wrap) layout->addStretch(0);
    return box;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace qg::PickerStyle

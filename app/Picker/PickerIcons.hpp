#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace qg {

// The symbols of the picker and the other windows, and application icons.
namespace PickerIcons {

// The icon-theme name standing for one of the windows' symbol names: "xmark" gives
// "window-close-symbolic", or "window-close" when not `symbolic`; empty for a name not known.
QString themeName(const QString& symbol, bool symbolic = true);
// The icon theme's icon for a symbol name; null when the name or the theme has none.
QIcon themeIcon(const QString& symbol, bool symbolic = true);
// A character standing for a symbol name where no icon is shown; empty when it has none.
QString character(const QString& symbol);
// The symbol drawn in one colour at a square side in device-independent pixels: from the
// icon theme, else from the picker's own drawings.
QPixmap symbol(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio = 2.0);
// An application icon from a desktop id (the icon its desktop entry names), theme name or
// file path; the generic application icon (a tile with the name's first letter) when none is found.
QIcon application(const std::string& key, const std::string& name = {});
// Looks up the icons of these applications ahead of a picker that may show them: the
// first lookup reads the icon themes, which takes a while.
void prepare(const std::vector<std::string>& keys);
QIcon generic(const QString& name);

}  // namespace PickerIcons

// A display colour from a 32-bit ARGB value.
inline QColor colorFromARGB(std::uint32_t argb) {
    return QColor::fromRgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

}  // namespace qg

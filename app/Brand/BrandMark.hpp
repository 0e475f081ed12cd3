#pragma once

#include "Model/TrayIconStyle.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QString>

namespace qg {

// The tray icon's mark, drawn (never a picture file) in one of three styles. While
// QuillGate is not the default browser the mark is faded and a dot sits in its lower
// right corner.
namespace BrandMark {

// The tray image at `side` pixels in `color`.
QImage trayImage(bool isDefault, TrayIconStyle style, int side, const QColor& color);
// The tray image that reads on dark and light panels alike: a light mark in a dark
// outline (a panel's colours are its own, whatever the application's palette says).
QImage panelImage(bool isDefault, TrayIconStyle style, int side);
// The tray icon in the sizes a tray asks for, as `panelImage`.
QIcon trayIcon(bool isDefault, TrayIconStyle style);
// "QuillGate", or "QuillGate (not the default browser)".
QString description(bool isDefault);
// The style chooser's picture: never faded, no dot.
QImage preview(TrayIconStyle style, int side, const QColor& color);
// The application's icon (the picture its desktop entry names), `side` points square at
// `ratio` pixels a point; the stack mark in `fallback` where no SVG renderer is installed.
QPixmap applicationIcon(int side, qreal ratio, const QColor& fallback);
// The same icon in every size, for the windows' title bars and task lists.
QIcon applicationIcons();
// Draws the stack style into `rect`.
void draw(QPainter& painter, const QRectF& rect, const QColor& color, bool dimmed);

}  // namespace BrandMark
}  // namespace qg

/*
 * Draws the tray mark in three styles and delivers it as images, pixmaps and icons. The shape
 * helpers work on a grid of twentieths of the width, and drawStyle picks among them and settles
 * the fade. trayImage adds the dot, panelImage layers two tray images into an outlined mark, and
 * trayIcon gathers those in several sizes. The application icon takes its own path through the SVG
 * resource and falls back to the stack preview when that yields no pixmap.
 */
#include "app/Brand/BrandMark.hpp"

#include "Support/L10n.hpp"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPalette>

// The resource file is linked from a static library: nothing would pull it in unless named.
static void loadIconResource() {
    // Q_INIT_RESOURCE must be used outside any namespace, so this helper stays above
    // qg::BrandMark. The static initialiser runs it once, however often the icon functions call
    // in.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(icon);
        return true;
    }();
    (void)loaded;
}

namespace qg::BrandMark {

namespace {

constexpr double faded = 0.45;

// Geometry is measured from the lower left corner with y pointing up, in units of
// a twentieth of the width; `Canvas` turns that into the painter's coordinates.
struct Canvas {
    QRectF r;
    double u;
    explicit Canvas(const QRectF& rect) : r(rect), u(rect.width() / 20.0) {}
    // QRectF::bottom() is the true lower edge, so y = 0 lands exactly on it. In a 20 by 20 rect at
    // the origin, (3, 13.5) becomes (3, 6.5).
    QPointF at(double x, double y) const { return {r.left() + x, r.bottom() - y}; }
    // These two are offsets from the left edge; at() adds r.left(), so adding it here too would
    // shift the mark twice.
    double midX() const { return r.width() / 2; }
    double maxX() const { return r.width(); }
};

QColor withAlpha(QColor color, double alpha) {
    // Scales the alpha the colour already has, so a translucent outline colour fades in proportion
    // instead of jumping to a fixed value.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// A rhombus of half width w and half height h centred at (x, y).
QPainterPath slab(const Canvas& c, double x, double y, double w, double h) {
    QPainterPath path;
    path.moveTo(c.at(x - w, y));
    path.lineTo(c.at(x, y + h));
    path.lineTo(c.at(x + w, y));
    path.lineTo(c.at(x, y - h));
    path.closeSubpath();
    return path;
}

void stroke(QPainter& p, const QPainterPath& path, const QColor& color, double width) {
    p.strokePath(path, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void drawMono(QPainter& p, const QRectF& rect, const QColor& color) {
    const Canvas c(rect);
    // In a 20 unit rect the outlined slab spans x 1 to 16 and y 2 to 10, the filled one x 4 to 19
    // and y 9 to 17, so they overlap slightly.
    stroke(p, slab(c, c.midX() - 1.5 * c.u, 6 * c.u, 7.5 * c.u, 4 * c.u), color, 1.8 * c.u);
    const QPainterPath top = slab(c, c.midX() + 1.5 * c.u, 13 * c.u, 7.5 * c.u, 4 * c.u);
    p.fillPath(top, color);
}

void arrow(QPainter& p, const Canvas& c, double y, bool right, const QColor& color) {
    const double u = c.u;
    // The left arrow mirrors the right one. With a width of 20 the right shaft runs from 3 to 16
    // and its head from 14.5 to a tip at 18.5; the left shaft runs from 17 to 4 with its tip at
    // 1.5. The shaft ends inside the head, which hides its round cap.
    const double x0 = right ? 3 * u : c.maxX() - 3 * u;
    const double x1 = right ? c.maxX() - 4 * u : 4 * u;
    const double d = right ? 1 : -1;
    QPainterPath shaft;
    shaft.moveTo(c.at(x0, y));
    shaft.lineTo(c.at(x1, y));
    stroke(p, shaft, color, 1.8 * u);
    QPainterPath head;
    head.moveTo(c.at(x1 + 2.5 * u * d, y));
    head.lineTo(c.at(x1 - 1.5 * u * d, y + 3.5 * u));
    head.lineTo(c.at(x1 - 1.5 * u * d, y - 3.5 * u));
    head.closeSubpath();
    p.fillPath(head, color);
}

void drawArrows(QPainter& p, const QRectF& rect, const QColor& color) {
    const Canvas c(rect);
    arrow(p, c, 13.5 * c.u, true, color);
    arrow(p, c, 6.5 * c.u, false, color);
}

void drawStyle(QPainter& p, const QRectF& rect, TrayIconStyle style, const QColor& color, bool dimmed) {
    const QColor shade = dimmed ? withAlpha(color, faded) : color;
    switch (style) {
    // The stack gets the unfaded colour because draw() applies the fade itself; passing `shade`
    // would fade it twice, to about 0.2.
    case TrayIconStyle::stack: draw(p, rect, color, dimmed); break;
    case TrayIconStyle::mono: drawMono(p, rect, shade); break;
    case TrayIconStyle::arrow: drawArrows(p, rect, shade); break;
    }
}

QImage canvas(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is painted
    // over it.
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

void draw(QPainter& p, const QRectF& rect, const QColor& color, bool dimmed) {
    const Canvas c(rect);
    const QColor shade = dimmed ? withAlpha(color, faded) : color;
    const double cx = c.midX() - 1.5 * c.u;
    stroke(p, slab(c, cx, 5 * c.u, 7 * c.u, 3.5 * c.u), shade, 1.5 * c.u);
    stroke(p, slab(c, cx, 9 * c.u, 7 * c.u, 3.5 * c.u), shade, 1.5 * c.u);
    p.fillPath(slab(c, cx + 4 * c.u, 14.5 * c.u, 7 * c.u, 3.5 * c.u), shade);
}

QImage trayImage(bool isDefault, TrayIconStyle style, int side, const QColor& color) {
    QImage image = canvas(side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(0, 0, side, side);
    drawStyle(p, rect, style, color, !isDefault);
    if (!isDefault) {
        // The dot keeps its size (5.5 of 18 points) whatever the mark's style.
        const double point = side / 18.0;
        // The dot uses the full colour even though the mark is faded. At side 18 a point is one
        // pixel, and the dot covers 12 to 17.5 both across and down.
        const Canvas c(rect);
        const QPointF lowerLeft = c.at(c.maxX() - 6 * point, 0.5 * point);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(lowerLeft.x(), lowerLeft.y() - 5.5 * point, 5.5 * point, 5.5 * point));
    }
    return image;
}

QImage panelImage(bool isDefault, TrayIconStyle style, int side) {
    const QImage mark = trayImage(isDefault, style, side, QColor(250, 250, 250));
    const QImage outline = trayImage(isDefault, style, side, QColor(24, 24, 24, 235));
    QImage image = canvas(side);
    QPainter p(&image);
    // The outline is the dark mark moved a pixel (two from 32 pixels) every way.
    const int width = side >= 32 ? 2 : 1;
    // A width of 1 stamps 8 dark copies around the centre, a width of 2 stamps 24. The light mark
    // must come last, or the copies would cover it.
    for (int dx = -width; dx <= width; ++dx)
        for (int dy = -width; dy <= width; ++dy)
            if (dx || dy) p.drawImage(QPoint(dx, dy), outline);
    p.drawImage(QPoint(0, 0), mark);
    return image;
}

QIcon trayIcon(bool isDefault, TrayIconStyle style) {
    QIcon icon;
    for (int side : {16, 18, 22, 24, 32, 36, 48, 64})
        icon.addPixmap(QPixmap::fromImage(panelImage(isDefault, style, side)));
    return icon;
}

QString description(bool isDefault) {
    return isDefault ? QStringLiteral("QuillGate")
                     : QString::fromStdString(L10n::tr("QuillGate (not the default browser)"));
}

QImage preview(TrayIconStyle style, int side, const QColor& color) {
    QImage image = canvas(side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawStyle(p, QRectF(0, 0, side, side), style, color, false);
    return image;
}

QPixmap applicationIcon(int side, qreal ratio, const QColor& fallback) {
    loadIconResource();
    // Drawn for the ratio asked for: the size without a ratio would be scaled by the
    // application's own ratio again.
    QPixmap icon = QIcon(QStringLiteral(":/quillgate.svg")).pixmap(QSize(side, side), ratio);
    // The fallback is drawn in device pixels: 32 points at ratio 2 give a 64 pixel image, which
    // the ratio set below lays out as 32 points again.
    if (icon.isNull()) icon = QPixmap::fromImage(preview(TrayIconStyle::stack, qRound(side * ratio), fallback));
    icon.setDevicePixelRatio(ratio);
    return icon;
}

QIcon applicationIcons() {
    loadIconResource();
    QIcon icon(QStringLiteral(":/quillgate.svg"));
    // Rendering one size tests whether the SVG can be drawn at all; if not, the icon is filled
    // with fixed sizes of the stack mark.
    if (!icon.pixmap(QSize(32, 32)).isNull()) return icon;
    for (int side : {16, 24, 32, 48, 64, 128}) icon.addPixmap(applicationIcon(side, 1, Qt::black));
    return icon;
}

}  // namespace qg::BrandMark

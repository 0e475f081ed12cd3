/*
 * Paints a browser's icon with a round profile badge and fetches the badge's picture through one
 * cache shared by the whole process. The widget asks the cache first; on a miss the file is read
 * on a worker thread, decoded back on the main thread, and the widget repaints. Until then, or if
 * the picture cannot be had, the badge shows an initial on a coloured disc. A path whose read has
 * finished ends up in either cache_ or failed_, which settles later requests without another read.
 */
#include "app/Picker/BrowserIcon.hpp"

#include "app/Picker/PickerIcons.hpp"
#include "app/Picker/PickerMetrics.hpp"

#include <QFile>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace qg {
namespace {

// Runs on the worker thread too, so it touches no shared state. A file that cannot be opened gives
// empty data, which store() counts as a failure.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

AvatarImages& AvatarImages::shared() {
    static AvatarImages images;
    return images;
}

std::optional<QPixmap> AvatarImages::cached(const QString& path) const {
    auto it = cache_.find(path);
    if (it == cache_.end()) return std::nullopt;
    return it.value();
}

// Decoding happens here and not in the worker because QPixmap belongs to the GUI thread.
std::optional<QPixmap> AvatarImages::store(const QString& path, const QByteArray& data) {
    QPixmap pixmap;
    if (!data.isEmpty() && pixmap.loadFromData(data)) {
        cache_.insert(path, pixmap);
        return pixmap;
    }
    failed_.insert(path);
    return std::nullopt;
}

std::optional<QPixmap> AvatarImages::loadNow(const QString& path) {
    if (auto hit = cached(path)) return hit;
    if (failed_.contains(path)) return std::nullopt;
    ++reads_;
    return store(path, readFile(path));
}

void AvatarImages::load(const QString& path, QObject* context, std::function<void(std::optional<QPixmap>)> done) {
    if (auto hit = cached(path)) return done(hit);
    if (failed_.contains(path)) return done(std::nullopt);
    ++reads_;
    // `context` owns the watcher: if it is destroyed before the read ends, `done` is not called
    // and the path is recorded nowhere.
    auto* watcher = new QFutureWatcher<QByteArray>(context);
    QObject::connect(watcher, &QFutureWatcher<QByteArray>::finished, context, [this, watcher, path, done] {
        QByteArray data = watcher->result();
        watcher->deleteLater();
        done(store(path, data));
    });
    // Set after connecting, so that a read that ends quickly cannot finish unheard.
    watcher->setFuture(QtConcurrent::run(readFile, path));
}

BrowserIcon::BrowserIcon(QIcon icon, std::optional<ProfileAvatar> avatar, int size, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), avatar_(std::move(avatar)), size_(size) {
    // sizeHint() depends on size_ and avatar_, which the initializer list has already set.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    if (avatar_ && avatar_->imagePath) {
        QString path = QString::fromStdString(*avatar_->imagePath);
        photo_ = AvatarImages::shared().cached(path);
        if (!photo_ && !AvatarImages::shared().hasFailed(path)) {
            QPointer<BrowserIcon> self(this);
            AvatarImages::shared().load(path, this, [self](std::optional<QPixmap> picture) {
                if (!self || !picture) return;
                self->photo_ = picture;
                self->update();
            });
        }
    }
}

QSize BrowserIcon::sizeHint() const {
    // Room for the badge's overhang.
    auto badge = PickerMetrics::badge(size_);
    // Rounded up so the badge is not cut: with dx 2.5 and dy 2, a 32 pixel icon gets a 35 pixel
    // widget.
    int extra = avatar_ ? static_cast<int>(std::ceil(std::max(badge.dx, badge.dy))) : 0;
    return {size_ + extra, size_ + extra};
}

void BrowserIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF square(0, 0, size_, size_);
    icon_.paint(&p, square.toRect());
    if (!avatar_) return;

    auto badge = PickerMetrics::badge(size_);
    QRectF circle(size_ - badge.diameter + badge.dx, size_ - badge.diameter + badge.dy, badge.diameter, badge.diameter);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    if (photo_) {
        // Scaled to twice the diameter and shown at ratio 2, for sharpness on dense screens. The
        // shorter side fills the circle and the clip cuts the rest: at diameter 14, a 200x100
        // picture becomes 56x28 and shows as 28x14.
        QPixmap scaled = photo_->scaled(QSize(qRound(badge.diameter * 2), qRound(badge.diameter * 2)),
                                        Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(2);
        QSizeF shown = scaled.deviceIndependentSize();
        p.drawPixmap(QPointF(circle.center().x() - shown.width() / 2, circle.center().y() - shown.height() / 2),
                     scaled);
    } else {
        p.fillRect(circle, colorFromARGB(avatar_->fill));
        QFont font = this->font();
        double pixelSize = badge.diameter * 0.58;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
        font.setWeight(QFont::DemiBold);
        QString initial = QString::fromStdString(avatar_->initial);
        // Shrink to at most half the size to fit.
        for (int i = 0; i < 6; ++i) {
            QFontMetricsF m(font);
            // For text that stays too wide, diameter 20 starts at 12 (11.6 rounded) and six steps
            // end at 6; diameter 10 starts at 6 and stops at 2, the first size not above 2.9.
            if (m.horizontalAdvance(initial) <= badge.diameter * 0.9 || font.pixelSize() <= pixelSize / 2) break;
            font.setPixelSize(std::max(1, font.pixelSize() - 1));
        }
        p.setFont(font);
        p.setPen(colorFromARGB(avatar_->text));
        p.drawText(circle, Qt::AlignCenter, initial);
    }
    p.restore();
    QPen ring(palette().color(QPalette::Window), badge.ring);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // Drawn after the clip is lifted and inset by half the pen's width, so the ring's outer edge
    // lies on the circle's edge.
    p.drawEllipse(circle.adjusted(badge.ring / 2, badge.ring / 2, -badge.ring / 2, -badge.ring / 2));
}

}  // namespace qg

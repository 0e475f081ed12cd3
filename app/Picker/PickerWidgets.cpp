#include "app/Picker/PickerWidgets.hpp"

#include "Support/L10n.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Picker/PickerStyle.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

namespace qg {

using namespace PickerStyle;

QString limitedToLines(const QString& text, const QFont& font, int width, int lines) {
    // Each paragraph wraps on its own, as a word-wrapping label shows it.
    QString shown;
    int used = 0;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const QString& paragraph = paragraphs[i];
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (used == lines - 1) {
                const bool more = line.textStart() + line.textLength() < paragraph.size() || i + 1 < paragraphs.size();
                const QString rest = paragraph.mid(line.textStart());
                if (!more) return shown + rest;
                // The last line shown ends in "…" even when its own text would fit.
                QFontMetrics metrics(font);
                QString cut = metrics.elidedText(rest + QStringLiteral("\u2026"), Qt::ElideRight, width);
                if (!cut.endsWith(QStringLiteral("\u2026"))) cut += QStringLiteral("\u2026");  // too narrow for any
                return shown + cut;
            }
            shown += paragraph.mid(line.textStart(), line.textLength());
            ++used;
        }
        layout.endLayout();
        if (i + 1 < paragraphs.size()) shown += QLatin1Char('\n');
    }
    return shown;
}

Capsule::Capsule(const QString& title, bool on, bool large, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), on_(on), large_(large) {
    setText(title);
    setFont(typeface(large ? 13 : 11, on ? QFont::DemiBold : QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    // A screen reader tells the chosen chip by its checked state.
    setCheckable(true);
    setChecked(on);
    QObject::connect(this, &QAbstractButton::clicked, this, [action] {
        if (action) action();
    });
}

QSize Capsule::sizeHint() const {
    QFontMetrics m(font());
    int h = large_ ? 4 : 2, w = large_ ? 10 : 7;
    return {m.horizontalAdvance(text()) + 2 * w, m.height() + 2 * h};
}

void Capsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? accent() : secondary(0.15));
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(on_ ? QColor(Qt::white) : primary());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

SymbolButton::SymbolButton(const QString& symbol, const QString& title, double fontSize, const QColor& color,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), fontSize_(fontSize), color_(color) {
    setText(title);
    setFont(PickerStyle::typeface(fontSize));
    setCursor(Qt::PointingHandCursor);
    QObject::connect(this, &QAbstractButton::clicked, this, [action] {
        if (action) action();
    });
}

QSize SymbolButton::sizeHint() const {
    QFontMetrics m(font());
    int side = qRound(fontSize_ * 1.25);
    int width = side + (text().isEmpty() ? 0 : 4 + m.horizontalAdvance(text()));
    return {width + 4, std::max(side, m.height()) + 4};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int side = qRound(fontSize_ * 1.25);
    QColor color = isDown() ? color_.darker(140) : color_;
    QPixmap pixmap = PickerIcons::symbol(symbol_, side, color);
    int y = (height() - side) / 2;
    p.drawPixmap(2, y, pixmap);
    if (!text().isEmpty()) {
        p.setPen(color);
        p.setFont(font());
        p.drawText(QRect(2 + side + 4, 0, width() - side - 6, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

Segmented::Segmented(QStringList titles, int chosen, bool large, std::function<void(int)> choose, QWidget* parent)
    : QWidget(parent), titles_(std::move(titles)), chosen_(chosen), large_(large), choose_(std::move(choose)) {
    setFont(typeface(large ? 13 : 11));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The segments are drawn by this widget; a screen reader finds each as a checkable
    // button over its segment (the pointer goes through them to this widget).
    for (int i = 0; i < static_cast<int>(titles_.size()); ++i) {
        auto* segment = new SegmentButton(this);
        segment->setText(titles_[i]);
        segment->setAccessibleName(titles_[i]);
        segment->setCheckable(true);
        segment->setChecked(i == chosen_);
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            if (i != chosen_ && choose_) choose_(i);
        });
    }
}

void Segmented::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const auto parts = segments();
    const auto buttons = findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    for (size_t i = 0; i < parts.size() && i < size_t(buttons.size()); ++i)
        buttons[qsizetype(i)]->setGeometry(parts[i]);
}

std::vector<QRect> Segmented::segments() const {
    QFontMetrics m(font());
    std::vector<QRect> out;
    int x = 0, pad = large_ ? 12 : 8;
    for (const auto& title : titles_) {
        int w = m.horizontalAdvance(title) + 2 * pad;
        out.emplace_back(x, 0, w, height());
        x += w;
    }
    return out;
}

QSize Segmented::sizeHint() const {
    QFontMetrics m(font());
    int pad = large_ ? 12 : 8, w = 0;
    for (const auto& title : titles_) w += m.horizontalAdvance(title) + 2 * pad;
    return {w, m.height() + (large_ ? 8 : 4)};
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(secondary(0.14));
    p.drawRoundedRect(all, 6, 6);
    auto parts = segments();
    for (int i = 0; i < static_cast<int>(parts.size()); ++i) {
        QRectF r = QRectF(parts[static_cast<size_t>(i)]).adjusted(2, 2, -2, -2);
        if (i == chosen_) {
            p.setPen(QPen(QColor(0, 0, 0, 25), 0.5));
            p.setBrush(Qt::white);
            p.drawRoundedRect(r, 5, 5);
        } else if (i > 0 && i - 1 != chosen_) {
            p.setPen(QPen(secondary(0.35), 1));
            p.drawLine(QPointF(r.left() - 2, r.top() + 4), QPointF(r.left() - 2, r.bottom() - 4));
        }
        p.setPen(primary());
        QFont f = font();
        if (i == chosen_) f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.drawText(parts[static_cast<size_t>(i)], Qt::AlignCenter, titles_[i]);
    }
}

void Segmented::mousePressEvent(QMouseEvent* event) {
    auto parts = segments();
    for (int i = 0; i < static_cast<int>(parts.size()); ++i) {
        if (parts[static_cast<size_t>(i)].contains(event->position().toPoint())) {
            if (i != chosen_ && choose_) choose_(i);
            return;
        }
    }
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode)
    : QLabel(text), mode_(mode) {
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(10);
}

QSize ElidedLabel::minimumSizeHint() const { return {10, QFontMetrics(font()).height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font()).elidedText(text(), mode_, width()));
}

CloseButton::CloseButton(bool large, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), large_(large) {
    int side = large ? 22 : 16;
    setFixedSize(side, side);
    setAccessibleName(QString::fromStdString(L10n::tr("Close")));
    setCursor(Qt::PointingHandCursor);
    QObject::connect(this, &QAbstractButton::clicked, this, [action] {
        if (action) action();
    });
}

void CloseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(secondary(0.15));
    p.drawEllipse(QRectF(rect()));
    int glyph = large_ ? 10 : 8;
    p.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2, PickerIcons::symbol("xmark", glyph, secondary()));
}

}  // namespace qg

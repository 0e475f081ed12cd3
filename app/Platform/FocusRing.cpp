#include "app/Platform/FocusRing.hpp"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionButton>

namespace qg::FocusRing {

namespace {

class RingStyle : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus) || !(option->state & State_Enabled)) return;
        // Over the button's own outline, a thick line of the selection colour with a light
        // one inside it: it stands out from the default button's outline and its face.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        const QRectF edge = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Highlight), 3));
        painter->drawRoundedRect(edge, 3, 3);
        painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Base), 1));
        painter->drawRoundedRect(edge.adjusted(2, 2, -2, -2), 1.5, 1.5);
        painter->restore();
    }
};

}  // namespace

QStyle* style() { return new RingStyle; }

void install() { QApplication::setStyle(style()); }

}  // namespace qg::FocusRing

#include "Look/CardStyle.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace router {

CardStyle::CardStyle(QWidget* parent)
    : QWidget(parent)
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout_->setSpacing(0);
    layout_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardStyle::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    update();
}

qreal CardStyle::borderWidth() const {
    return highlighted_ ? 2.0 : 0.5;
}

QColor CardStyle::borderColor() const {
    return highlighted_ ? Theme::accent(palette()) : Theme::cardBorder(palette());
}

void CardStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(continuousRoundedRect(bounds, kRadius), Theme::cardBackground(palette()));
    // A half-point line is one device pixel on a sharp screen; on a ratio of 1 it is drawn one pixel wide
    // so that it stays a crisp line rather than a smear of grey.
    const qreal width = std::max(borderWidth(), 1 / devicePixelRatioF());
    const QColor color = borderColor();
    // Inside the card's rectangle, so the whole line shows and the padding stays the same either way.
    const QRectF line = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.strokePath(continuousRoundedRect(line, kRadius - width / 2), QPen(color, width));
}

} // namespace router

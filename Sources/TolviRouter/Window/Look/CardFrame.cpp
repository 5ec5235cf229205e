/*
 * Pads a vertical layout of card content and paints a CardStyle behind it, repainting only when
 * the highlight really changes.
 */
#include "Look/CardFrame.h"

#include <QPainter>
#include <QVBoxLayout>

namespace router {

CardFrame::CardFrame(QWidget* parent)
    : QWidget(parent)
    , layout_(new QVBoxLayout(this)) {
    constexpr int padding = CardStyle::kPadding;
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
    // Content gathers at the top rather than spreading through a taller card.
    layout_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardFrame::setHighlighted(bool highlighted) {
    if (style_.highlighted == highlighted)
        return;
    style_.highlighted = highlighted;
    update();
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, QRectF(rect()), palette(), devicePixelRatioF());
}

} // namespace router

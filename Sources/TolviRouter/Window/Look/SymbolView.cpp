/*
 * Paints one named symbol through Symbol::paint in a fixed-size square that lets mouse events pass
 * through. Each setter returns early on an unchanged value and otherwise repaints; only a new
 * point size also asks the layout again, because the square's side comes from Symbol::side.
 */
#include "Look/SymbolView.h"

#include "Look/Symbol.h"

#include <QPainter>

#include <cmath>

namespace router {

SymbolView::SymbolView(const QString& name, qreal points, QWidget* parent)
    : QWidget(parent)
    , name_(name)
    , points_(points) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setName(const QString& name) {
    if (name_ == name)
        return;
    name_ = name;
    update();
}

void SymbolView::setColor(const Ink& color) {
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void SymbolView::setPoints(qreal points) {
    if (points_ == points)
        return;
    points_ = points;
    updateGeometry();
    update();
}

QSize SymbolView::sizeHint() const {
    // Rounded up so that a fractional side is never cut off; e.g. a side of 15.2 gives a 16 by 16
    // hint.
    const int side = int(std::ceil(Symbol::side(points_)));
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    if (name_.isEmpty())
        return;
    QPainter painter(this);
    Symbol::paint(painter, QRectF(rect()), name_, color());
}

} // namespace router

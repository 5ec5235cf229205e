#include "PatchBay/Grip.h"

#include "Look/Symbol.h"
#include "Look/Theme.h"

#include <QApplication>
#include <QPainter>

namespace router {

Grip::Grip(const audiocore::Uuid& card, QWidget* parent)
    // The desktop's own distance for starting a drag and drop: a card is picked up as a file would be.
    : DragHandle(QApplication::startDragDistance(), parent)
    , card_(card) {
    setFixedSize(kSize);
    const QString help = "Drag up or down to reorder";
    setToolTip(help);
    setAccessibleName(help);
}

void Grip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = Symbol::side(kSymbolPoints);
    const QRectF square(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    Symbol::paint(painter, square, "line.3.horizontal", Theme::secondaryLabel(palette()));
}

} // namespace router

#include "Look/ApplicationIcon.h"

#include "Look/CableColors.h"
#include "Look/PaintedIcon.h"
#include "Look/Shapes.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace router {

QIcon ApplicationIcon::icon() {
    return PaintedIcon::make(QStringLiteral("TolviRouterApplicationIcon"),
                             [](QPainter& painter, const QRectF& rect, QIcon::Mode) { paint(painter, rect); },
                             {{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}, {512, 512}});
}

QIcon ApplicationIcon::current() {
    const QIcon given = QGuiApplication::windowIcon();
    return given.isNull() ? icon() : given;
}

void ApplicationIcon::paint(QPainter& painter, const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center() - QPointF(side, side) / 2, QSizeF(side, side));
    // Everything below is laid out on a 100 × 100 grid.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    painter.scale(side / 100, side / 100);

    const QRectF tile(5, 4, 90, 90);
    const QPainterPath shape = continuousRoundedRect(tile, 20);

    // A soft shadow under the tile, a little below it as under light from above.
    for (int i = 4; i >= 1; --i) {
        const qreal grow = i * 0.6;
        painter.fillPath(
            continuousRoundedRect(tile.adjusted(-grow, -grow + 1.2, grow, grow + 1.2), 20 + grow),
            QColor(0, 0, 0, 12));
    }

    QLinearGradient ground(tile.topLeft(), tile.bottomLeft());
    ground.setColorAt(0, QColor(58, 62, 88));
    ground.setColorAt(1, QColor(22, 23, 34));
    painter.fillPath(shape, ground);
    // Light from above, and a hairline that keeps the tile apart from a dark desktop.
    QRadialGradient glow(QPointF(50, 4), 70);
    glow.setColorAt(0, QColor(255, 255, 255, 46));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(shape, glow);
    painter.strokePath(continuousRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 19.5),
                       QPen(QColor(255, 255, 255, 40), 1));

    // Three inputs on the left, two outputs on the right, and the cables between them.
    const QPointF inputs[] = {{27, 30}, {27, 49}, {27, 68}};
    const QPointF outputs[] = {{73, 38}, {73, 60}};
    struct Wire {
        int from, to, color;
    };
    const Wire wires[] = {{0, 0, 0}, {1, 1, 2}, {2, 0, 1}, {2, 1, 1}};
    const auto path = [&](const Wire& w) {
        QPainterPath cable(inputs[w.from]);
        const qreal dx = (outputs[w.to].x() - inputs[w.from].x()) * 0.5;
        cable.cubicTo(inputs[w.from] + QPointF(dx, 0), outputs[w.to] - QPointF(dx, 0), outputs[w.to]);
        return cable;
    };
    // Every shadow first, then every cable: where two cables of one colour leave one input they merge.
    for (const Wire& w : wires)
        painter.strokePath(path(w), QPen(QColor(0, 0, 0, 60), 6.5, Qt::SolidLine, Qt::RoundCap));
    for (const Wire& w : wires)
        painter.strokePath(path(w), QPen(cableColor(w.color), 4.2, Qt::SolidLine, Qt::RoundCap));
    const auto dot = [&](QPointF centre, const QColor& fill) {
        painter.setPen(QPen(QColor(255, 255, 255, 230), 2.2));
        painter.setBrush(fill);
        painter.drawEllipse(centre, 5.4, 5.4);
    };
    dot(inputs[0], cableColor(0));
    dot(inputs[1], cableColor(2));
    dot(inputs[2], cableColor(1));
    for (const QPointF& o : outputs)
        dot(o, QColor(92, 96, 122));
    painter.restore();
}

} // namespace router

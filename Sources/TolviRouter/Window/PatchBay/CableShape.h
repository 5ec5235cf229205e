// The outline of a cable between two ports and the band around it that takes clicks, in the patch bay's
// coordinates. Neither depends on the widget it is drawn in.
#pragma once

#include <QPainterPath>
#include <QPointF>

#include <utility>

namespace router {

// One cubic Bézier that always leaves the input to the right and enters the output from the left, at
// least 60 points out, so that a cable between cards at the same height still reads as a cable.
struct CableShape {
    QPointF from;
    QPointF to;

    // (from.x + dx, from.y) and (to.x - dx, to.y), with dx = max(|to.x - from.x| × 0.5, 60).
    std::pair<QPointF, QPointF> controlPoints() const;
    QPainterPath path() const;
    // The part of the curve between the heights `top` and `bottom` (none when it does not pass there):
    // what a long cable shows of itself in a band of a patch bay far taller than the band.
    QPainterPath pathBetween(qreal top, qreal bottom) const;
    // The curve at t = 0.5, which for this curve is the midpoint of its ends.
    QPointF midpoint() const { return (from + to) / 2; }
};

// The click band: the curve without its first and last 12 % of length, stroked 16 points wide with
// round ends. Leaving the ends out keeps clicks on a port for the port.
struct CableHitShape {
    static constexpr qreal kWidth = 16;
    static constexpr qreal kTrimStart = 0.12;
    static constexpr qreal kTrimEnd = 0.88;

    QPointF from;
    QPointF to;

    // The trimmed curve alone, before it is stroked.
    QPainterPath centreLine() const;
    QPainterPath path() const;
};

} // namespace router

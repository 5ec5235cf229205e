#include "Look/Shapes.h"

#include <QTransform>

#include <algorithm>
#include <array>

namespace router {

namespace {

// One continuous corner in units of the radius, drawn from the top edge to the right edge around the top
// right corner at (0, 0) with y growing downwards: a line end, three cubic segments, a line start.
struct Segment {
    QPointF c1, c2, to;
};
constexpr qreal kExtent = 1.52866483; // how far along each edge the corner begins

const std::array<Segment, 3>& cornerSegments() {
    static const std::array<Segment, 3> segments{{
        {{-1.08849323, 0.0}, {-0.86840689, 0.0}, {-0.63149399, 0.07491100}},
        {{-0.37282392, 0.16905899}, {-0.16905899, 0.37282392}, {-0.07491100, 0.63149399}},
        {{0.0, 0.86840689}, {0.0, 1.08849323}, {0.0, kExtent}},
    }};
    return segments;
}

void addCorner(QPainterPath& path, const QTransform& place, qreal r) {
    for (const Segment& s : cornerSegments())
        path.cubicTo(place.map(s.c1 * r), place.map(s.c2 * r), place.map(s.to * r));
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / (2 * kExtent));
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner is the top-right one turned into place about its own corner point.
    const QTransform topRight = QTransform::fromTranslate(rect.right(), rect.top());
    const QTransform bottomRight = QTransform(0, 1, -1, 0, rect.right(), rect.bottom());
    const QTransform bottomLeft = QTransform(-1, 0, 0, -1, rect.left(), rect.bottom());
    const QTransform topLeft = QTransform(0, -1, 1, 0, rect.left(), rect.top());
    const qreal e = kExtent * r;
    path.moveTo(rect.left() + e, rect.top());
    path.lineTo(rect.right() - e, rect.top());
    addCorner(path, topRight, r);
    path.lineTo(rect.right(), rect.bottom() - e);
    addCorner(path, bottomRight, r);
    path.lineTo(rect.left() + e, rect.bottom());
    addCorner(path, bottomLeft, r);
    path.lineTo(rect.left(), rect.top() + e);
    addCorner(path, topLeft, r);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace router

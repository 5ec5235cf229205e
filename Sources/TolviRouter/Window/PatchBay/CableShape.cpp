#include "PatchBay/CableShape.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <array>
#include <cmath>

namespace router {

namespace {

struct Cubic {
    std::array<QPointF, 4> p;

    QPointF at(qreal t) const {
        const qreal u = 1 - t;
        return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
    }

    // The part of the curve between t0 and t1, by de Casteljau: exactly the same points, no resampling.
    Cubic segment(qreal t0, qreal t1) const {
        const Cubic tail = split(t0).second;
        return tail.split(t0 < 1 ? (t1 - t0) / (1 - t0) : 0).first;
    }

    std::pair<Cubic, Cubic> split(qreal t) const {
        const QPointF p01 = lerp(p[0], p[1], t), p12 = lerp(p[1], p[2], t), p23 = lerp(p[2], p[3], t);
        const QPointF p012 = lerp(p01, p12, t), p123 = lerp(p12, p23, t);
        const QPointF mid = lerp(p012, p123, t);
        return {Cubic{{p[0], p01, p012, mid}}, Cubic{{mid, p123, p23, p[3]}}};
    }

private:
    static QPointF lerp(QPointF a, QPointF b, qreal t) { return a + (b - a) * t; }
};

Cubic cubicOf(const CableShape& shape) {
    const auto [c1, c2] = shape.controlPoints();
    return Cubic{{shape.from, c1, c2, shape.to}};
}

// The parameters at which the curve has covered the given fractions of its length, from a fine polyline:
// a cable is a gentle curve, so 256 chords measure it far closer than a pixel.
std::pair<qreal, qreal> parametersAtLengths(const Cubic& curve, qreal first, qreal second) {
    constexpr int kSteps = 256;
    std::array<qreal, kSteps + 1> lengths{};
    QPointF previous = curve.p[0];
    for (int i = 1; i <= kSteps; ++i) {
        const QPointF point = curve.at(qreal(i) / kSteps);
        lengths[i] = lengths[i - 1] + std::hypot(point.x() - previous.x(), point.y() - previous.y());
        previous = point;
    }
    const qreal total = lengths[kSteps];
    auto parameterAt = [&](qreal fraction) {
        if (total <= 0)
            return fraction;
        const qreal wanted = fraction * total;
        const auto it = std::lower_bound(lengths.begin(), lengths.end(), wanted);
        const int i = std::max(1, int(it - lengths.begin()));
        const qreal span = lengths[i] - lengths[i - 1];
        const qreal within = span > 0 ? (wanted - lengths[i - 1]) / span : 0;
        return (i - 1 + within) / kSteps;
    };
    return {parameterAt(first), parameterAt(second)};
}

} // namespace

std::pair<QPointF, QPointF> CableShape::controlPoints() const {
    const qreal dx = std::max(std::abs(to.x() - from.x()) * 0.5, 60.0);
    return {QPointF(from.x() + dx, from.y()), QPointF(to.x() - dx, to.y())};
}

QPainterPath CableShape::path() const {
    const auto [c1, c2] = controlPoints();
    QPainterPath path(from);
    path.cubicTo(c1, c2, to);
    return path;
}

QPainterPath CableShape::pathBetween(qreal top, qreal bottom) const {
    const qreal y0 = from.y(), y1 = to.y();
    if (y0 == y1)
        return y0 >= top && y0 <= bottom ? path() : QPainterPath();
    // With both control points level with their ends, the height runs from one end to the other as
    // 3t² − 2t³ does, never back: each height is passed once, at the parameter found by halving.
    const auto parameterAt = [&](qreal y) {
        const qreal wanted = std::clamp((y - y0) / (y1 - y0), 0.0, 1.0);
        qreal low = 0, high = 1;
        for (int i = 0; i < 40; ++i) {
            const qreal mid = (low + high) / 2;
            (mid * mid * (3 - 2 * mid) < wanted ? low : high) = mid;
        }
        return (low + high) / 2;
    };
    const qreal a = parameterAt(top), b = parameterAt(bottom);
    const qreal t0 = std::min(a, b), t1 = std::max(a, b);
    if (t0 >= t1)
        return {};
    const Cubic part = cubicOf(*this).segment(t0, t1);
    QPainterPath path(part.p[0]);
    path.cubicTo(part.p[1], part.p[2], part.p[3]);
    return path;
}

QPainterPath CableHitShape::centreLine() const {
    const Cubic curve = cubicOf(CableShape{from, to});
    const auto [t0, t1] = parametersAtLengths(curve, kTrimStart, kTrimEnd);
    const Cubic part = curve.segment(t0, t1);
    QPainterPath path(part.p[0]);
    path.cubicTo(part.p[1], part.p[2], part.p[3]);
    return path;
}

QPainterPath CableHitShape::path() const {
    QPainterPathStroker stroker;
    stroker.setWidth(kWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    return stroker.createStroke(centreLine());
}

} // namespace router

#include <Look/CableColors.h>
#include <PatchBay/CableShape.h>

#include <gtest/gtest.h>

#include <cmath>

namespace router {
namespace {

TEST(CableShape, ControlPointsStandHalfTheWidthOutButAtLeastSixty) {
    const struct {
        QPointF from, to;
        qreal dx;
    } cases[] = {
        {{0, 0}, {300, 40}, 150},   {{0, 0}, {100, 40}, 60}, {{0, 0}, {120, 0}, 60},
        {{400, 50}, {100, 0}, 150}, // an output left of its input still enters from the left
        {{10, 10}, {10, 10}, 60},
    };
    for (const auto& c : cases) {
        const auto [c1, c2] = CableShape{c.from, c.to}.controlPoints();
        EXPECT_EQ(c1, QPointF(c.from.x() + c.dx, c.from.y()));
        EXPECT_EQ(c2, QPointF(c.to.x() - c.dx, c.to.y()));
    }
}

TEST(CableShape, IsOneCubicFromPortToPortThroughTheMidpointOfItsEnds) {
    const CableShape shape{{20, 30}, {420, 230}};
    const QPainterPath path = shape.path();
    ASSERT_EQ(path.elementCount(), 4); // move, then a cubic's three points
    EXPECT_EQ(path.elementAt(3).type, QPainterPath::CurveToDataElement);
    EXPECT_EQ(QPointF(path.elementAt(3)), shape.to);
    EXPECT_EQ(shape.midpoint(), QPointF(220, 130));
    // Symmetric control points put the curve's t = 0.5 on the midpoint of the ends.
    const auto [c1, c2] = shape.controlPoints();
    const QPointF half = (shape.from + 3 * c1 + 3 * c2 + shape.to) / 8;
    EXPECT_NEAR(half.x(), 220, 1e-9);
    EXPECT_NEAR(half.y(), 130, 1e-9);
}

// The point `distance` away from the curve at parameter t, across it.
QPointF beside(const CableShape& shape, qreal t, qreal distance) {
    const auto [c1, c2] = shape.controlPoints();
    const qreal u = 1 - t;
    const QPointF at =
        u * u * u * shape.from + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * shape.to;
    const QPointF tangent =
        3 * u * u * (c1 - shape.from) + 6 * u * t * (c2 - c1) + 3 * t * t * (shape.to - c2);
    const qreal length = std::hypot(tangent.x(), tangent.y());
    return at + QPointF(-tangent.y(), tangent.x()) / length * distance;
}

TEST(CableHitShape, TakesClicksNearTheMiddleButNotNextToThePorts) {
    for (const CableShape shape : {CableShape{{0, 0}, {400, 200}}, CableShape{{0, 200}, {400, 0}},
                                   CableShape{{0, 100}, {300, 100}}, CableShape{{0, 0}, {120, 300}}}) {
        const QPainterPath band = CableHitShape{shape.from, shape.to}.path();
        SCOPED_TRACE(testing::Message() << "cable to " << shape.to.x() << ", " << shape.to.y());
        // 5 points either side of the middle of the cable.
        EXPECT_TRUE(band.contains(beside(shape, 0.5, 5)));
        EXPECT_TRUE(band.contains(beside(shape, 0.5, -5)));
        // The band is 16 wide: 9 points off the curve is outside.
        EXPECT_FALSE(band.contains(beside(shape, 0.5, 9)));
        // On the cable right next to either port: left to the port.
        EXPECT_FALSE(band.contains(beside(shape, 0.02, 0)));
        EXPECT_FALSE(band.contains(beside(shape, 0.98, 0)));
        EXPECT_FALSE(band.contains(shape.from + QPointF(6, 0)));
        EXPECT_FALSE(band.contains(shape.to - QPointF(6, 0)));
    }
}

TEST(CableHitShape, KeepsTheMiddleSeventySixPercentOfTheLength) {
    const CableShape shape{{0, 0}, {400, 200}};
    const qreal whole = shape.path().length();
    const QPainterPath kept = CableHitShape{shape.from, shape.to}.centreLine();
    EXPECT_NEAR(kept.length() / whole, 0.76, 0.002);
    // Cut at equal lengths from both ends: this curve is point-symmetric about its midpoint.
    const QPointF start = kept.pointAtPercent(0), end = kept.pointAtPercent(1);
    EXPECT_NEAR((start + end).x() / 2, 200, 0.05);
    EXPECT_NEAR((start + end).y() / 2, 100, 0.05);
}

TEST(CableColors, AreEightOpaqueColoursTakenByIndexModuloEight) {
    ASSERT_EQ(cableColors().size(), 8u);
    EXPECT_EQ(cableColors()[0], QColor::fromRgbF(0.55f, 0.40f, 1.00f));
    EXPECT_EQ(cableColors()[7], QColor::fromRgbF(0.85f, 0.45f, 0.95f));
    EXPECT_EQ(cableColor(9), cableColors()[1]);
    EXPECT_EQ(cableColor(63), cableColors()[7]);
    EXPECT_EQ(cableColor(-3), cableColors()[0]);
    for (const QColor& c : cableColors())
        EXPECT_EQ(c.alpha(), 255);
}

} // namespace
} // namespace router

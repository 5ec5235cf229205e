// The outlines the window's look is made of.
#pragma once

#include <QPainterPath>
#include <QRectF>

namespace router {

// A rectangle with continuous corners: the curvature eases in along about one and a half radii instead
// of jumping at the start of a quarter circle, which reads as the smoother corner of a desktop card.
// The radius shrinks where the rectangle is too small for it.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// A rounded rectangle whose ends are half circles of its shorter side.
QPainterPath capsule(const QRectF& rect);

} // namespace router

// The look of every input and output card: a rounded card filled with the card colour, ringed by a
// hairline, or by a 2 point accent line while the card is highlighted (the drop target of a cable being
// dragged). Its content is padded by kPadding. A value; CardFrame is the widget that wears it.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QPalette;

namespace router {

struct CardStyle {
    static constexpr qreal kRadius = 10;
    static constexpr int kPadding = 10;

    bool highlighted = false;

    // The border: its width in points and its colour in `palette`.
    qreal borderWidth() const;
    QColor borderColor(const QPalette& palette) const;
    // Paints the card over `bounds`, its border inside them, at the screen's pixel ratio.
    void paint(QPainter& painter, const QRectF& bounds, const QPalette& palette, qreal pixelRatio) const;
};

} // namespace router

#include "Look/CardStyle.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"

#include <QPainter>

#include <algorithm>

namespace router {

qreal CardStyle::borderWidth() const {
    return highlighted ? 2.0 : 0.5;
}

QColor CardStyle::borderColor(const QPalette& palette) const {
    return highlighted ? Theme::accent(palette) : Theme::cardBorder(palette);
}

void CardStyle::paint(QPainter& painter, const QRectF& bounds, const QPalette& palette,
                      qreal pixelRatio) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(bounds, kRadius), Theme::cardBackground(palette));
    // A half-point line is one device pixel on a sharp screen; on a ratio of 1 it is drawn one pixel wide
    // so that it stays a crisp line rather than a smear of grey.
    const qreal width = std::max(borderWidth(), 1 / pixelRatio);
    const QColor color = borderColor(palette);
    // Inside the card's rectangle, so the whole line shows and the padding stays the same either way.
    const QRectF line = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.strokePath(continuousRoundedRect(line, kRadius - width / 2), QPen(color, width));
}

} // namespace router

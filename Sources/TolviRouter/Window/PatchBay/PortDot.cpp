#include "PatchBay/PortDot.h"

#include "Look/Theme.h"

#include <QPainter>

#include <cmath>

namespace router {

namespace {

// An output's dot takes no clicks, so it needs only room for the dot, its ring and the antialiasing.
constexpr int kOutputSide = int(PortDot::kDiameter + PortDot::kRingWidth) + 2;

} // namespace

PortDot::PortDot(const Port& port, QWidget* parent)
    : DragHandle(kDragThreshold, parent)
    , port_(port) {
    if (port.kind == Port::Kind::source) {
        const int side = int(kHitDiameter);
        setFixedSize(side, side);
        // The hit area is the circle, not its square: a press just outside it reaches what lies beneath.
        setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
        const QString help = "Drag onto an output to connect. Drag onto a connected output to disconnect.";
        setToolTip(help);
        setAccessibleName(help);
    } else {
        setFixedSize(kOutputSide, kOutputSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        unsetCursor();
    }
}

void PortDot::setColor(const Ink& color) {
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void PortDot::setOpacity(qreal opacity) {
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

void PortDot::setCentre(QPointF centre) {
    const QPoint topLeft(int(std::lround(centre.x() - width() / 2.0)),
                         int(std::lround(centre.y() - height() / 2.0)));
    if (pos() != topLeft)
        move(topLeft);
    const QPointF offset = centre - QRectF(geometry()).center();
    if (offset != offset_) {
        offset_ = offset;
        update();
    }
}

QPointF PortDot::centre() const {
    return QRectF(geometry()).center() + offset_;
}

void PortDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const qreal r = kDiameter / 2;
    const QPointF middle = QRectF(rect()).center() + offset_;
    // A faint colour (the grey of an output's dot) is laid on the card colour first, so that the cables
    // ending under the dot do not show through it.
    const QColor fill = color();
    painter.setBrush(fill.alpha() == 255 ? fill : Theme::blend(Theme::cardBackground(palette()), fill));
    // The ring lies on the dot's edge, half over it and half outside.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.8f), kRingWidth));
    painter.drawEllipse(middle, r, r);
}

} // namespace router

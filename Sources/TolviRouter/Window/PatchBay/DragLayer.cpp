/*
 * Draws the dragged cable from a Picture: the curve CableShape gives from `from` to `to`, stroked
 * dashed in the picture's colour, and, when disconnectAt is set, a filled capsule with white text
 * near the pointer. setPicture() invalidates only the old and the new bounds. Each bound is the
 * curve's control-point rectangle grown to hold the stroke, joined with the label's rectangle, and
 * cut to the clip. The layer lets mouse events through to the widgets below it.
 */
#include "PatchBay/DragLayer.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"
#include "PatchBay/CableShape.h"

#include <QFontMetricsF>
#include <QPainter>

namespace router {

namespace {

constexpr QMarginsF kLabelPadding(6, 3, 6, 3);

QPen dashedPen(const QColor& color) {
    QPen pen(color, DragLayer::kWidth, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // In units of the pen's width: 6 points drawn, 5 left out.
    pen.setDashPattern({6 / DragLayer::kWidth, 5 / DragLayer::kWidth});
    return pen;
}

} // namespace

DragLayer::DragLayer(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void DragLayer::setPicture(std::optional<Picture> picture) {
    // An unchanged picture repaints nothing, so a pointer event that changes nothing costs no
    // painting.
    if (picture_ == picture)
        return;
    // The old bounds are invalidated before the picture is replaced, so the old curve and label
    // are erased.
    if (picture_)
        update(bounds(*picture_).toAlignedRect());
    picture_ = std::move(picture);
    if (!picture_) {
        hide();
        return;
    }
    // Raising it keeps the layer above siblings that were made after it.
    raise();
    show();
    update(bounds(*picture_).toAlignedRect());
}

QRectF DragLayer::labelRect() const {
    return picture_ ? labelRect(*picture_) : QRectF();
}

QRectF DragLayer::labelRect(const Picture& picture) const {
    if (!picture.disconnectAt)
        return {};
    const QFontMetricsF metrics(Theme::captionBold());
    const QSizeF text(metrics.horizontalAdvance(kDisconnectLabel), metrics.height());
    // The padding adds 12 points to the width and 6 to the height.
    const QSizeF size = text.grownBy(kLabelPadding);
    // For example, with the pointer at (300, 200) the capsule's centre is (230, 182).
    const QPointF centre = *picture.disconnectAt + kLabelOffset;
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF DragLayer::bounds(const Picture& picture) const {
    // The control points' rectangle holds the curve; 5 points beyond it leaves room for the
    // 3-point stroke and its round caps.
    const qreal margin = kWidth + 2;
    const QRectF drawn = CableShape{picture.from, picture.to}
                             .path()
                             .controlPointRect()
                             .adjusted(-margin, -margin, margin, margin)
                             .united(labelRect(picture).adjusted(-1, -1, 1, 1));
    // With a clip, only the part in view is repainted.
    return picture.clip ? drawn & *picture.clip : drawn;
}

void DragLayer::paintEvent(QPaintEvent*) {
    if (!picture_)
        return;
    QPainter painter(this);
    if (picture_->clip)
        painter.setClipRect(*picture_->clip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(CableShape{picture_->from, picture_->to}.path(), dashedPen(picture_->color));
    const QRectF label = labelRect(*picture_);
    // Without disconnectAt the rectangle is empty, so only the curve is drawn.
    if (label.isEmpty())
        return;
    painter.fillPath(capsule(label), picture_->color);
    painter.setFont(Theme::captionBold());
    painter.setPen(Qt::white);
    painter.drawText(label.marginsRemoved(kLabelPadding), Qt::AlignCenter, kDisconnectLabel);
}

} // namespace router

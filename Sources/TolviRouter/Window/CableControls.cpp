#include "CableControls.h"

#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace router {

CableControls::CableControls(QWidget* parent)
    : QWidget(parent) {
    const QString help = "Click to select this connection";
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    hide(); // no cables yet
}

void CableControls::setBands(std::vector<Band> bands) {
    bands_ = std::move(bands);
    if (pressed_ &&
        std::none_of(bands_.begin(), bands_.end(), [&](const Band& b) { return b.cable == *pressed_; }))
        pressed_.reset();
    // Cables move with every step of a card's slide; the mask is made once they have settled.
    if (!maskPending_) {
        maskPending_ = true;
        QTimer::singleShot(0, this, &CableControls::updateMask);
    }
}

std::optional<Cable> CableControls::cableAt(QPointF at) const {
    for (auto it = bands_.rbegin(); it != bands_.rend(); ++it)
        if (it->area.contains(at))
            return it->cable;
    return std::nullopt;
}

void CableControls::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = cableAt(event->position());
    if (!pressed_)
        event->ignore();
}

void CableControls::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (pressed && cableAt(event->position()) == pressed)
        emit cableClicked(*pressed);
}

void CableControls::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void CableControls::updateMask() {
    maskPending_ = false;
    QRegion region;
    for (const Band& band : bands_)
        region += QRegion(band.area.toFillPolygon().toPolygon(), Qt::WindingFill);
    region &= rect();
    // An empty mask would be no mask at all, and the layer would take every click.
    if (region.isEmpty()) {
        hide();
        return;
    }
    setMask(region);
    show();
}

} // namespace router

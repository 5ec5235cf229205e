/*
 * Keeps the cables' click bands in the parent's coordinates and hit-tests the widget's own event
 * points by shifting them by pos(). A left press over a band is remembered, and a release over the
 * same cable emits cableClicked. Presses elsewhere are ignored so that they reach the parent, and
 * moves are always passed on.
 */
#include "PatchBay/CableControls.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace router {

CableControls::CableControls(QWidget* parent)
    : QWidget(parent) {
    const QString help = "Click to select this connection";
    setToolTip(help);
    setAccessibleName(help);
    setMouseTracking(true); // the pointer turns into a hand over a band
}

void CableControls::setBands(std::vector<Band> bands) {
    bands_ = std::move(bands);
    // A remembered press whose cable has lost its band is dropped, so a later release cannot
    // report a cable that is no longer drawn.
    if (pressed_ &&
        std::none_of(bands_.begin(), bands_.end(), [&](const Band& b) { return b.cable == *pressed_; }))
        pressed_.reset();
}

std::optional<Cable> CableControls::cableAt(QPointF at) const {
    // Walked from the back so that the band drawn last wins where bands overlap; the bounding-rect
    // test rejects most points before the exact path test.
    for (auto it = bands_.rbegin(); it != bands_.rend(); ++it)
        if (it->area.controlPointRect().contains(at) && it->area.contains(at))
            return it->cable;
    return std::nullopt;
}

std::optional<Cable> CableControls::cableUnder(QPointF local) const {
    return cableAt(local + QPointF(pos()));
}

bool CableControls::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (cableUnder(help->pos()))
            QToolTip::showText(help->globalPos(), toolTip(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CableControls::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? cableUnder(event->position()) : std::nullopt;
    if (!pressed_)
        event->ignore();
}

void CableControls::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        const bool over = cableUnder(event->position()).has_value();
        if (over != (cursor().shape() == Qt::PointingHandCursor))
            setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    event->ignore();
}

void CableControls::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (pressed && cableUnder(event->position()) == pressed)
        emit cableClicked(*pressed);
}

} // namespace router

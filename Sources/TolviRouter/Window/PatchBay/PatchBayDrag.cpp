// The patch bay's cable drag: from an input's dot onto an output, which connects or disconnects.
#include "PatchBay/PatchBay.h"

#include "Cards/OutputCard.h"
#include "Look/Theme.h"
#include "PatchBay/DragLayer.h"
#include "PatchBay/PortDot.h"
#include "RouterModel.h"

namespace router {

namespace {

bool holds(const QRectF& frame, QPointF at) {
    // Half-open, so that two frames that touch never both hold a point on their common edge.
    return at.x() >= frame.left() && at.x() < frame.right() && at.y() >= frame.top() &&
           at.y() < frame.bottom();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Dragging a cable

std::optional<audiocore::Uuid> PatchBay::dropTarget() const {
    if (!dragFrom_)
        return std::nullopt;
    // Tried in the column's order; only the 2 point bands where neighbouring cards' slack overlaps
    // could hold two, and there the upper card wins.
    for (const auto& output : model_.snapshot().outputs) {
        const auto frame = outputFrames_.find(output.id);
        if (frame == outputFrames_.end())
            continue;
        if (holds(frame->second.adjusted(-kDropSlackX, -kDropSlackY, kDropSlackX, kDropSlackY), dragPoint_))
            return output.id;
    }
    return std::nullopt;
}

void PatchBay::dragMoved(QPointF at) {
    dragPoint_ = at;
    showDrag();
}

void PatchBay::dragReleased(QPointF at) {
    if (!dragFrom_)
        return;
    const audiocore::Uuid source = *dragFrom_;
    dragPoint_ = at;
    const auto target = dropTarget();
    endDrag();
    if (!target)
        return;
    model_.setConnected(source, *target, !model_.isConnected(source, *target));
}

void PatchBay::endDrag() {
    dragFrom_.reset();
    setDropHighlight(std::nullopt);
    dragLayer_->setPicture(std::nullopt);
}

void PatchBay::showDrag() {
    const auto target = dropTarget();
    setDropHighlight(target);
    const auto start = ports_.find(Port::source(*dragFrom_));
    if (start == ports_.end()) {
        dragLayer_->setPicture(std::nullopt);
        return;
    }
    QPointF end = dragPoint_;
    if (target)
        if (const auto port = ports_.find(Port::output(*target)); port != ports_.end())
            end = port->second; // the cable snaps to the output's port
    const bool disconnects = target && model_.isConnected(*dragFrom_, *target);
    QWidget* host = dragLayer_->parentWidget();
    if (dragLayer_->geometry() != host->rect())
        dragLayer_->setGeometry(host->rect());
    const QPointF offset = host == this ? QPointF() : QPointF(mapTo(host, QPoint()));
    DragLayer::Picture picture{start->second + offset, end + offset,
                               disconnects ? Theme::red(palette()) : color(*dragFrom_), std::nullopt,
                               std::nullopt};
    if (disconnects)
        picture.disconnectAt = dragPoint_ + offset;
    // Where the patch bay scrolls, the cable shows only where the bay does: never over the header.
    if (host != this)
        picture.clip = QRectF(visibleRegion().boundingRect()).translated(offset);
    dragLayer_->setPicture(picture);
}

void PatchBay::setDropHighlight(const std::optional<audiocore::Uuid>& target) {
    if (highlighted_ == target)
        return;
    if (highlighted_)
        if (const auto it = outputEntries_.find(*highlighted_); it != outputEntries_.end()) {
            it->second.card->setHighlighted(false);
            it->second.dot->setColor(Theme::Tone::tertiary);
        }
    highlighted_ = target;
    if (target)
        if (const auto it = outputEntries_.find(*target); it != outputEntries_.end()) {
            it->second.card->setHighlighted(true);
            it->second.dot->setColor(Theme::Tone::accent);
        }
}

} // namespace router

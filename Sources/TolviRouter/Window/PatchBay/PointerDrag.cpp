/*
 * Tracks one press to its release and reports a drag only after the pointer strays threshold
 * points away; release and cancel both say whether a drag had begun.
 */
#include "PatchBay/PointerDrag.h"

#include <QLineF>

namespace router {

void PointerDrag::press(QPointF at) {
    pressedAt_ = at;
    pressed_ = true;
    dragging_ = false;
}

PointerDrag::Step PointerDrag::move(QPointF at) {
    if (!pressed_)
        return Step::none;
    if (dragging_)
        return Step::moved;
    // With a threshold of 2, a move 1.5 points off still returns none.
    if (QLineF(pressedAt_, at).length() < threshold_)
        return Step::none;
    dragging_ = true;
    return Step::started;
}

bool PointerDrag::release() {
    const bool was = dragging_;
    pressed_ = dragging_ = false;
    return was;
}

bool PointerDrag::cancel() {
    return release();
}

} // namespace router

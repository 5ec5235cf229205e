// The press, moves and release of a drag made with the primary button. The drag begins only once the
// pointer has gone `threshold` points from where it was pressed, so a click that wobbles stays a click.
// Positions are in whatever coordinates the caller uses throughout.
#pragma once

#include <QPointF>

namespace router {

class PointerDrag {
public:
    enum class Step {
        none,    // no drag: not pressed, or not far enough yet
        started, // this move began the drag
        moved,   // the drag goes on
    };

    explicit PointerDrag(qreal threshold)
        : threshold_(threshold) {}

    void press(QPointF at);
    Step move(QPointF at);
    // Ends the press; true when it ended a drag (rather than a click).
    bool release();
    // Forgets the press and any drag; true when a drag was going on.
    bool cancel();

    bool pressed() const { return pressed_; }
    bool dragging() const { return dragging_; }

private:
    qreal threshold_;
    QPointF pressedAt_;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace router

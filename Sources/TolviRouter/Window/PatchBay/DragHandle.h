// A small widget that something is dragged by: an input's port dot (a cable) or a card's grip (the
// card). It turns the press, moves and release of the primary button into a drag that begins once the
// pointer has moved far enough, listens for Escape while the drag goes on so that it ends the drag
// wherever focus is, and ends a drag it is hidden in. Held near the top or bottom of the scrolled area
// it lies in, the drag scrolls that area and moves on with it. Positions are in the handle's own
// coordinates.
#pragma once

#include "PatchBay/EdgeScroll.h"
#include "PatchBay/PointerDrag.h"

#include <QWidget>

namespace router {

class DragHandle : public QWidget {
    Q_OBJECT

public:
    DragHandle(qreal threshold, QWidget* parent = nullptr);

    bool dragging() const { return drag_.dragging(); }
    // Ends a drag in progress as if Escape had been pressed.
    void cancelDrag();

signals:
    void dragStarted();
    // The pointer moved to `at` during the drag; the first one follows dragStarted().
    void dragMoved(QPointF at);
    // The button was released at `at`, ending the drag.
    void dragReleased(QPointF at);
    // The drag ended without a release.
    void dragCancelled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ended();

    PointerDrag drag_;
    EdgeScroll* edge_;
};

} // namespace router

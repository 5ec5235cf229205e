/*
 * Turns the primary button's press, moves and release into drag signals. PointerDrag decides when
 * the pointer has moved past the threshold, and only then does the handle take the closed-hand
 * cursor, watch the whole application's events for Escape, and pass pointer positions to
 * EdgeScroll. A release ends the drag through ended(), and so do Escape, cancelDrag() and hiding.
 * ended() stops the edge scroll, removes the filter and restores the open hand, and then the
 * matching signal is emitted.
 */
#include "PatchBay/DragHandle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace router {

DragHandle::DragHandle(qreal threshold, QWidget* parent)
    : QWidget(parent)
    , drag_(threshold)
    , edge_(new EdgeScroll(*this)) {
    setCursor(Qt::OpenHandCursor);
    // The content scrolled under a pointer held still: the drag is somewhere else in it now.
    connect(edge_, &EdgeScroll::scrolled, this, [this] {
        if (drag_.dragging())
            emit dragMoved(edge_->pointer());
    });
}

void DragHandle::mousePressEvent(QMouseEvent* event) {
    // Ignoring the event lets it go on to the parent, so other buttons keep their meaning there.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    drag_.press(event->position());
}

void DragHandle::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Before the threshold is passed (none), nothing is emitted and no edge scroll starts.
    switch (drag_.move(at)) {
    case PointerDrag::Step::none:
        return;
    case PointerDrag::Step::started:
        setCursor(Qt::ClosedHandCursor);
        // Escape is the user's, whichever widget has focus; no keyboard grab, which not every platform
        // offers.
        qApp->installEventFilter(this);
        emit dragStarted();
        break;
    case PointerDrag::Step::moved:
        break;
    }
    edge_->follow(event->globalPosition());
    emit dragMoved(at);
}

void DragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag_.pressed())
        return;
    // release() is false when the press never became a drag, a plain click, which emits nothing.
    if (!drag_.release())
        return;
    ended();
    emit dragReleased(event->position());
}

bool DragHandle::eventFilter(QObject* watched, QEvent* event) {
    // Escape is swallowed only while dragging; every other event goes on unchanged.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        drag_.dragging()) {
        cancelDrag();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DragHandle::hideEvent(QHideEvent* event) {
    // cancelDrag() returns at once when there is no drag, so hiding an idle handle does nothing.
    cancelDrag();
    QWidget::hideEvent(event);
}

void DragHandle::cancelDrag() {
    if (!drag_.cancel())
        return;
    ended();
    emit dragCancelled();
}

void DragHandle::ended() {
    edge_->stop();
    qApp->removeEventFilter(this);
    setCursor(Qt::OpenHandCursor);
}

} // namespace router

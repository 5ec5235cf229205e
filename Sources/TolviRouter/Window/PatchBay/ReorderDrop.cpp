/*
 * Connects one card to the reordering: the patch bay calls entered and dropped directly, and the
 * event filter calls them for text dragged onto the card from outside. Both read or clear the
 * patch bay's reordered card only through the Dragging callbacks.
 */
#include "PatchBay/ReorderDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace router {

ReorderDrop::ReorderDrop(QWidget* card, const audiocore::Uuid& target, Dragging dragging, Move move)
    : QObject(card)
    , target_(target)
    , dragging_(std::move(dragging))
    , move_(std::move(move)) {
    card->setAcceptDrops(true);
    card->installEventFilter(this);
}

void ReorderDrop::entered() {
    const auto dragged = dragging_.get();
    // Entering the dragged card's own place moves nothing.
    if (!dragged || *dragged == target_)
        return;
    move_(*dragged);
}

void ReorderDrop::dropped() {
    dragging_.set(std::nullopt);
}

bool ReorderDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A drag without text is left to the card unhandled.
        if (!drop->mimeData() || !drop->mimeData()->hasText())
            return false;
        // A move, not a copy, where the dragging side allows it.
        if (drop->possibleActions() & Qt::MoveAction) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->acceptProposedAction();
        }
        // DragMove is only accepted, so the drop stays allowed without moving again; only entering
        // moves, only dropping ends.
        if (event->type() == QEvent::DragEnter)
            entered();
        else if (event->type() == QEvent::Drop)
            dropped();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace router

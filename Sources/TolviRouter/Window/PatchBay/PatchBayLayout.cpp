// The patch bay's layout: its size, the columns' places, and the ports and output frames collected
// from the cards.
#include "PatchBay/PatchBay.h"

#include "Cards/OutputCard.h"
#include "Cards/SourceCard.h"
#include "PatchBay/CableControls.h"
#include "PatchBay/CardColumn.h"
#include "PatchBay/DragLayer.h"
#include "PatchBay/PortDot.h"

#include <QEvent>

#include <algorithm>
#include <utility>

namespace router {

// ---------------------------------------------------------------------------------------------------
// Layout: columns, dots, ports and frames

QSize PatchBay::sizeHint() const {
    return minimumSizeHint();
}

QSize PatchBay::minimumSizeHint() const {
    // The height of its taller column, so that no card is cut off; the window scrolls it when it has less.
    return QSize(2 * CardColumn::kWidth + kMinimumGap,
                 std::max(inputs_->contentHeight(), outputs_->contentHeight()));
}

bool PatchBay::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A column's height changed.
        placeColumns();
        updateGeometry();
    }
    return QWidget::event(event);
}

void PatchBay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (dragLayer_->parentWidget() == this)
        dragLayer_->setGeometry(rect());
    placeColumns();
}

void PatchBay::placeColumns() {
    const int w = CardColumn::kWidth;
    inputs_->setGeometry(0, 0, w, std::max(height(), inputs_->contentHeight()));
    outputs_->setGeometry(std::max(width(), minimumSizeHint().width()) - w, 0, w,
                          std::max(height(), outputs_->contentHeight()));
    // The cables run between the columns, and so do their click areas.
    controls_->setGeometry(
        QRect(QPoint(inputs_->geometry().right() + 1, 0),
              QPoint(outputs_->geometry().left() - 1, std::max(height(), inputs_->height()) - 1)));
    collectLayout();
}

void PatchBay::collectLayout() {
    PortPositions::Value ports;
    OutputFrames::Value frames;
    const QPoint inputsAt = inputs_->pos();
    for (auto& [id, entry] : sources_) {
        const QRectF frame = QRectF(entry.card->geometry()).translated(inputsAt);
        // The dot sits on the card's trailing edge, half outside it.
        entry.dot->setCentre(QPointF(frame.right(), frame.center().y()));
        ports.emplace(Port::source(id), entry.dot->centre());
    }
    const QPoint outputsAt = outputs_->pos();
    for (auto& [id, entry] : outputEntries_) {
        const QRectF frame = QRectF(entry.card->geometry()).translated(outputsAt);
        entry.dot->setCentre(QPointF(frame.left(), frame.center().y()));
        ports.emplace(Port::output(id), entry.dot->centre());
        frames.emplace(id, frame);
    }
    if (ports == ports_ && frames == outputFrames_)
        return;
    ports_ = std::move(ports);
    outputFrames_ = std::move(frames);
    updateCables();
    if (dragFrom_)
        showDrag();
}

} // namespace router

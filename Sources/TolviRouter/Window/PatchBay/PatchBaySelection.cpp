// The patch bay's selection of a cable with its "Disconnect" button, and reordering the cards by
// their grips.
#include "PatchBay/PatchBay.h"

#include "Cards/OutputCard.h"
#include "Cards/SourceCard.h"
#include "Controls/Button.h"
#include "PatchBay/CableShape.h"
#include "PatchBay/CardColumn.h"
#include "RouterModel.h"

#include <algorithm>
#include <cmath>

namespace router {

// ---------------------------------------------------------------------------------------------------
// Selection and "Disconnect"

void PatchBay::toggleSelection(const Cable& cable) {
    if (selected_ == cable)
        selected_.reset();
    else
        selected_ = cable;
    updateCables();
}

void PatchBay::updateDisconnectButton() {
    const auto selected =
        std::find_if(drawn_.begin(), drawn_.end(), [](const DrawnCable& c) { return c.selected; });
    // The selection outlives its cable: while the pair is not connected nothing shows as selected, and
    // connected again it shows its button again.
    if (selected == drawn_.end()) {
        disconnect_->hide();
        return;
    }
    disconnect_->setTint(selected->entry.color);
    const QSize size = disconnect_->sizeHint();
    const QPointF middle = CableShape{selected->from, selected->to}.midpoint();
    disconnect_->setGeometry(QRect(QPoint(int(std::lround(middle.x() - size.width() / 2.0)),
                                          int(std::lround(middle.y() - size.height() / 2.0))),
                                   size));
    disconnect_->raise();
    disconnect_->show();
}

void PatchBay::disconnectSelected() {
    if (!selected_)
        return;
    const Cable cable = *selected_;
    model_.disconnect(cable.source, cable.output);
    selected_.reset();
    updateCables();
}

// ---------------------------------------------------------------------------------------------------
// Reordering by the grips

void PatchBay::setReordering(std::optional<audiocore::Uuid> card) {
    if (!card)
        lastEntered_.reset();
    if (reordering_ == card)
        return;
    reordering_ = card;
    applyOpacity();
}

ReorderDrop* PatchBay::dropAt(QPointF at) const {
    // The cards' places, not where they are in a slide: the card under the pointer is the one that
    // will be there, so a slide in progress never moves a card twice.
    if (const QWidget* card = inputs_->cardAt(at - inputs_->pos()))
        for (const auto& [id, entry] : sources_)
            if (entry.card == card)
                return entry.drop;
    if (const QWidget* card = outputs_->cardAt(at - outputs_->pos()))
        for (const auto& [id, entry] : outputEntries_)
            if (entry.card == card)
                return entry.drop;
    return nullptr;
}

void PatchBay::reorderMoved(QPointF at) {
    if (!reordering_)
        return;
    ReorderDrop* drop = dropAt(at);
    const std::optional<audiocore::Uuid> over = drop ? std::optional(drop->target()) : std::nullopt;
    if (over == lastEntered_)
        return;
    lastEntered_ = over;
    if (drop)
        drop->entered();
}

void PatchBay::reorderDropped(QPointF at) {
    if (ReorderDrop* drop = dropAt(at))
        drop->dropped();
    setReordering(std::nullopt); // dropped anywhere else ends it just the same
}

void PatchBay::moveCard(CardColumn* column, const audiocore::Uuid& dragged, const audiocore::Uuid& target) {
    // A card of the other column cannot move here.
    const bool inColumn = column == inputs_ ? sources_.count(dragged) > 0 : outputEntries_.count(dragged) > 0;
    if (!inColumn)
        return;
    // The model publishes the new order at once; the refresh that follows slides the cards there.
    slideNext_ = true;
    if (column == inputs_)
        model_.moveSource(dragged, target);
    else
        model_.moveOutput(dragged, target);
    slideNext_ = false;
}
} // namespace router

// The handle a card is reordered by: three short lines in a 14 × 26 point frame at the head of the card,
// all of which takes the press. Dragging it up or down moves the card among the cards of its column.
#pragma once

#include "PatchBay/DragHandle.h"

#include <Uuid.h>

namespace router {

class Grip : public DragHandle {
    Q_OBJECT

public:
    static constexpr QSize kSize{14, 26};
    static constexpr qreal kSymbolPoints = 11;

    // `card`: the source or output whose card the grip moves.
    explicit Grip(const audiocore::Uuid& card, QWidget* parent = nullptr);

    const audiocore::Uuid& card() const { return card_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    audiocore::Uuid card_;
};

} // namespace router

// The card of one source in the inputs column: what the source is and how it is doing, its mute button,
// gain slider and meter, and a menu that connects it to outputs, silences what an app plays on the Mac's
// own outputs, chooses its device channels and removes it.
//
// The card keeps no state of its own: the window calls refresh() with the engine's latest report each time
// the model publishes, and the card changes only what differs, so an open menu, a slider being dragged
// and keyboard focus survive every tick. Controls act at once on the model's engine (followed by the
// model's save request) or through the model's own operations.
//
// The reorder grip is made by the window and handed in; the card puts it first in its top row. The
// connection dot sticks out of the card, so the window draws and places it; the card draws none.
#pragma once

#include "CardStyle.h"

#include <MixSourceStatus.h>
#include <Uuid.h>

#include <QColor>

namespace router {

class RouterModel;
class TextLabel;

class SourceCard : public CardStyle {
    Q_OBJECT

public:
    SourceCard(RouterModel& model, QWidget* grip, QWidget* parent = nullptr);

    // Brings the card up to date with its source's latest report and its cable colour.
    void refresh(const audiocore::MixSourceStatus& source, const QColor& color);
    const audiocore::Uuid& sourceId() const { return source_.id; }
    // While the card is dragged by its grip it is drawn at 0.5; this multiplies the card's own opacity.
    void setReorderOpacity(qreal opacity);

private:
    RouterModel& model_;
    audiocore::MixSourceStatus source_;
    TextLabel* title_;
    qreal reorderOpacity_ = 1.0;
};

} // namespace router

// The card of one output in the outputs column: a playback device, one of the driver's virtual
// microphones or a recorder. Besides its name, status, mute button, gain slider and meter it lists the
// inputs connected to it, tells for a virtual microphone which apps hear it, and carries the recorder
// controls for a recorder. Its menu stops sending into an app, chooses the device channels, removes the
// output, and renames or deletes a user-made virtual device.
//
// The card keeps no state of its own: the window calls refresh() with the engine's latest report of the
// output each time the model publishes, and the card reads the model's other published fields it shows
// (app targets, listeners, the default input, the last recording, the recording folder, the sources).
// It changes only what differs, so an open menu, a slider being dragged and focus survive every tick.
//
// The reorder grip is made by the window and handed in; the card puts it first in its top row. The end
// dot of the cables sticks out of the card, so the window draws and places it; the card draws none.
#pragma once

#include "CardStyle.h"

#include <MixOutputStatus.h>
#include <Uuid.h>

#include <QColor>

#include <functional>

namespace router {

class RouterModel;
class TextLabel;

class OutputCard : public CardStyle {
    Q_OBJECT

public:
    // The cable colour of a source, for the chips of the connected inputs.
    using ColorOf = std::function<QColor(const audiocore::Uuid& source)>;

    OutputCard(RouterModel& model, ColorOf colorOf, QWidget* grip, QWidget* parent = nullptr);

    // Brings the card up to date with its output's latest report and the model's published state.
    void refresh(const audiocore::MixOutputStatus& output);
    const audiocore::Uuid& outputId() const { return output_.id; }
    // While the card is dragged by its grip it is drawn at 0.5.
    void setReorderOpacity(qreal opacity);
    // The card's border is highlighted while it is the drop target of a cable being dragged (inherited
    // from CardStyle: setHighlighted(bool)).

private:
    RouterModel& model_;
    ColorOf colorOf_;
    audiocore::MixOutputStatus output_;
    TextLabel* title_;
    qreal reorderOpacity_ = 1.0;
};

} // namespace router

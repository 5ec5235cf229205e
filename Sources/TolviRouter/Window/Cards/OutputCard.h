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

#include "Cards/ConnectedInputs.h"
#include "Cards/PatchCard.h"
#include "DesktopServices.h"

#include <MixOutputStatus.h>
#include <Uuid.h>

#include <QColor>

#include <string>

namespace router {

class AppTargets;
class RecorderControls;
class RouterModel;

class OutputCard : public PatchCard {
    Q_OBJECT

public:
    // The cable colour of a source, for the chips of the connected inputs.
    using ColorOf = ConnectedInputs::ColorOf;

    // `desktop` runs the card's alert and shows a recorder's file; it outlives the card.
    OutputCard(RouterModel& model, const DesktopServices& desktop, ColorOf colorOf, QWidget* grip,
               QWidget* parent = nullptr);

    // Brings the card up to date with its output's latest report and the model's published state.
    void refresh(const audiocore::MixOutputStatus& output);
    // Whether the card shows `output` in all but its levels, which refreshLevels() then brings up to date:
    // the meter, and a recorder's clock.
    bool showsAllButLevels(const audiocore::MixOutputStatus& output) const;
    void refreshLevels(const audiocore::MixOutputStatus& output);
    const audiocore::Uuid& outputId() const { return output_.id; }
    // The report the card shows.
    const audiocore::MixOutputStatus& output() const { return output_; }
    // The card's border is highlighted while it is the drop target of a cable being dragged (inherited
    // from CardFrame: setHighlighted(bool)). An output card is always drawn opaque, except while it is
    // reordered (setReorderOpacity, from PatchCard).

    ConnectedInputs* connectedInputs() const { return inputs_; }
    // Only for a virtual microphone; null otherwise.
    AppTargets* appTargets() const { return appTargets_; }
    // Only for a recorder; null otherwise.
    RecorderControls* recorderControls() const { return recorder_; }

    // The symbol at the head of an output that feeds no app: a recorder, a virtual microphone,
    // headphones or a speaker.
    static QString symbol(const audiocore::MixOutputStatus& output);
    // The status under the title without the channel badge.
    static QString baseSubtitle(const RouterModel& model, const audiocore::MixOutputStatus& output);
    // The status with the channel badge before it, for a connected output off the default pair.
    static QString subtitle(const RouterModel& model, const audiocore::MixOutputStatus& output);

    // The alert that asks before the virtual device `uid` is deleted: its name, and who would lose it.
    static Alert deleteAlert(const RouterModel& model, const std::string& uid);
    // Asks with that alert over `over`'s window and deletes the device when the user says so.
    static void confirmDelete(RouterModel& model, const AlertPresenter& alerts, const std::string& uid,
                              QWidget* over);

protected:
    void buildMenu(QMenu& menu) override;
    void toggleMute() override;
    void setGain(double db) override;

private:
    void showIcon();

    RouterModel& model_;
    const DesktopServices& desktop_;
    audiocore::MixOutputStatus output_;
    ConnectedInputs* inputs_;
    AppTargets* appTargets_ = nullptr;
    RecorderControls* recorder_ = nullptr;
};

} // namespace router

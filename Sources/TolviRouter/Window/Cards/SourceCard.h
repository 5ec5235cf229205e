// The card of one source in the inputs column: what the source is and how it is doing, its mute button,
// gain slider and meter, and a menu that connects it to outputs, silences what an app plays on the Mac's
// own outputs, chooses its device channels and removes it.
//
// The card keeps no state of its own: the window calls refresh() with the engine's latest report each time
// the model publishes, and the card changes only what differs, so an open menu, a slider being dragged
// and keyboard focus survive every tick. Controls act at once through the model's edits and actions.
//
// The reorder grip is made by the window and handed in; the card puts it first in its top row. The
// connection dot sticks out of the card, so the window draws and places it; the card draws none, and a
// source that is not connected is drawn at 0.6 (cardOpacity() says at what to draw the dot).
#pragma once

#include "Cards/PatchCard.h"

#include <MixSourceStatus.h>
#include <Uuid.h>

#include <QColor>

namespace router {

class RouterModel;

class SourceCard : public PatchCard {
    Q_OBJECT

public:
    SourceCard(RouterModel& model, QWidget* grip, QWidget* parent = nullptr);

    // Brings the card up to date with its source's latest report and its cable colour.
    void refresh(const audiocore::MixSourceStatus& source, const QColor& color);
    // Whether the card shows `source` in all but its levels, which refreshLevels() then brings up to date
    // by repainting the meter alone.
    bool showsAllButLevels(const audiocore::MixSourceStatus& source) const;
    void refreshLevels(const audiocore::MixSourceStatus& source);
    const audiocore::Uuid& sourceId() const { return source_.id; }
    // The report the card shows.
    const audiocore::MixSourceStatus& source() const { return source_; }

    // The status under the title without the channel badge: why the source is silent, its dropouts, or
    // what it is.
    static QString baseSubtitle(const audiocore::MixSourceStatus& source);
    // The status with the channel badge before it, for a connected source whose channels are not the
    // default pair.
    static QString subtitle(const audiocore::MixSourceStatus& source);
    // Orange rather than secondary: the source is not connected or has dropped audio.
    static bool subtitleWarns(const audiocore::MixSourceStatus& source);

protected:
    void buildMenu(QMenu& menu) override;
    void toggleMute() override;
    void setGain(double db) override;

private:
    void showLevels();

    RouterModel& model_;
    audiocore::MixSourceStatus source_;
};

} // namespace router

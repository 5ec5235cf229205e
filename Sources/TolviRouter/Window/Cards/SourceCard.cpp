/*
 * Shows one source's report on a PatchCard and turns the card's controls into model edits.
 * refresh() takes a whole report and sets the title only when the id or name has changed. A caller
 * can first ask showsAllButLevels() and, when it holds, use refreshLevels() instead, which copies
 * only the fields no control shows and repaints the meter. The static subtitle helpers map a
 * report to its status line and warning colour. buildMenu() works from a copy of the report taken
 * when the menu opens.
 */
#include "Cards/SourceCard.h"

#include "Cards/ChannelMenu.h"
#include "Controls/LevelMeter.h"
#include "Controls/MuteButton.h"
#include "Controls/VolumeSlider.h"
#include "Look/AppOrSymbolIcon.h"
#include "Look/MenuHeading.h"
#include "Look/PlainText.h"
#include "Look/TickColumnStyle.h"
#include "RouterModel.h"
#include "ShownName.h"

#include <QMenu>

#include <array>
#include <tuple>

namespace router {

using audiocore::MixSourceKind;
using audiocore::MixSourceStatus;

namespace {

// An item's identity in the menu, whatever its label says.
QString key(const Uuid& id) {
    return QString::fromStdString(id.string());
}

} // namespace

SourceCard::SourceCard(RouterModel& model, QWidget* grip, QWidget* parent)
    : PatchCard(grip, parent)
    , model_(model) {}

QString SourceCard::baseSubtitle(const MixSourceStatus& source) {
    // The checks run in order: not connected, then dropouts, then kind. A disconnected source with
    // dropouts therefore reads "Not connected", and a connected one with 3 dropouts reads "3 short
    // dropouts" whatever its kind.
    if (!source.connected)
        return source.kind == MixSourceKind::app ? QStringLiteral("Waiting for the app to open")
                                                 : QStringLiteral("Not connected");
    if (source.dropouts == 1)
        return QStringLiteral("1 short dropout");
    if (source.dropouts > 1)
        return QStringLiteral("%1 short dropouts").arg(source.dropouts);
    switch (source.kind) {
    case MixSourceKind::device:
        return QStringLiteral("Microphone or input");
    case MixSourceKind::tone:
        return QStringLiteral("Test tone");
    case MixSourceKind::app:
    case MixSourceKind::system:
        // For app and system sources, silencing the original playback takes priority over naming
        // the kind.
        if (source.muteOriginal)
            return QStringLiteral("Heard only through TOLVI Router");
        return source.kind == MixSourceKind::system ? QStringLiteral("All apps, except this one")
                                                    : QStringLiteral("App");
    }
    // Reached only for a kind outside the four listed, which gives an empty status.
    return {};
}

QString SourceCard::subtitle(const MixSourceStatus& source) {
    return withChannelBadge(baseSubtitle(source), source.connected, source.channels);
}

bool SourceCard::subtitleWarns(const MixSourceStatus& source) {
    // Orange exactly when baseSubtitle() reports not connected or dropouts, so the colour matches
    // the first two messages.
    return !source.connected || source.dropouts >= 1;
}

void SourceCard::refresh(const MixSourceStatus& source, const QColor& color) {
    // A different source id means the card now shows another source, so the title is set even if
    // the two names match.
    const bool first = source_.id != source.id;
    if (first || source.name != source_.name)
        setTitle(shownName(source.name));
    // The report is stored only after the name comparison, which needs the old name.
    source_ = source;
    icon()->setSource(source.kind, source.bundleID);
    setSubtitle(subtitle(source), subtitleWarns(source));
    muteButton()->setMuted(source.muted);
    // showLevels() reads `source_`, so it must run after the assignment.
    showLevels();
    meter()->setTint(color);
    volumeSlider()->setDb(source.gainDB);
    // setOwnOpacity() returns early when the value is unchanged, so a steady source costs no
    // effect changes.
    setOwnOpacity(source.connected ? 1.0 : 0.6);
}

bool SourceCard::showsAllButLevels(const MixSourceStatus& source) const {
    // Every field but the levels: the peaks, and the resampler's backlog and drift, which no card shows.
    const auto shown = [](const MixSourceStatus& s) {
        // The fields left out are peak, latencyMS and driftPPM, exactly the three that
        // refreshLevels() copies.
        return std::tie(s.id, s.name, s.kind, s.deviceUID, s.bundleID, s.muteOriginal, s.deviceChannels,
                        s.channels, s.gainDB, s.muted, s.connected, s.dropouts);
    };
    return shown(source_) == shown(source);
}

void SourceCard::refreshLevels(const MixSourceStatus& source) {
    // Every other field stays as the last refresh() set it, which showsAllButLevels() is meant to
    // have confirmed equal.
    source_.peak = source.peak;
    source_.latencyMS = source.latencyMS;
    source_.driftPPM = source.driftPPM;
    showLevels();
}

void SourceCard::showLevels() {
    // A muted source sends nothing, whatever its capture still measures.
    static constexpr std::array<float, 2> silence{0.0f, 0.0f};
    // Example: a muted source measuring {0.8, 0.7} shows {0, 0}, while source_.peak keeps the
    // measured values.
    meter()->setPeak(source_.muted ? silence : source_.peak);
}

void SourceCard::toggleMute() {
    // Sends the opposite of the last reported state. The button changes only when the next report
    // comes back through refresh().
    model_.setSourceMuted(source_.id, !source_.muted);
}

void SourceCard::setGain(double db) {
    model_.setSourceGain(source_.id, db);
}

// The items act on the model alone, never on the card: an item may remove the very source the card
// shows, and the window may take the card down before the menu is gone.
void SourceCard::buildMenu(QMenu& menu) {
    RouterModel& model = model_;
    const MixSourceStatus source = source_;

    // Every connection below uses the menu as its context, so the lambdas are dropped together
    // with the menu.
    addMenuHeading(menu, QStringLiteral("Send to"));
    for (const auto& output : model.snapshot().outputs) {
        const bool connected = model.isConnected(source.id, output.id);
        QAction* item = menu.addAction(
            TickColumnStyle::itemLabel(asMenuTitle(shownName(model.displayName(output))), connected));
        item->setObjectName(key(output.id));
        // The item does what its tick said when the menu opened.
        connect(item, &QAction::triggered, &menu, [&model, from = source.id, to = output.id, connected] {
            model.setConnected(from, to, !connected);
        });
    }

    // Only app and system sources offer the choice between hearing the original playback or not.
    if (source.kind == MixSourceKind::app || source.kind == MixSourceKind::system) {
        menu.addSeparator();
        QAction* item =
            menu.addAction(source.muteOriginal ? QStringLiteral("Also play it on my speakers")
                                               : QStringLiteral("Hear it only through TOLVI Router"));
        connect(item, &QAction::triggered, &menu, [&model, source] { model.toggleMuteOriginal(source); });
    }

    // A device with fewer than two channels gets no channel section.
    if (source.kind == MixSourceKind::device && source.deviceChannels >= 2) {
        menu.addSeparator();
        ChannelMenu::add(
            menu, source.deviceChannels, source.channels, true,
            [&model, id = source.id](std::vector<int> channels) { model.setSourceChannels(id, channels); });
    }

    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Remove input"));
    connect(remove, &QAction::triggered, &menu, [&model, id = source.id] { model.removeSource(id); });
}

} // namespace router

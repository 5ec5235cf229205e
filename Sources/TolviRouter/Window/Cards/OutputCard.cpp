/*
 * Builds and updates the card of one output. refresh() copies the engine's report into output_,
 * then sets the title, subtitle, icon, mute button, meter, gain slider and connected-input chips
 * from it, and adds the app targets or recorder controls the first time the report calls for them.
 * showsAllButLevels() lets the caller skip a full refresh when only the peak, latency, drift or
 * recording length moved, and refreshLevels() then updates only those. The menu and the delete
 * confirmation capture the model and copied ids, never the card. Static helpers derive the symbol,
 * subtitle and delete alert from a report and the model alone.
 */
#include "Cards/OutputCard.h"

#include "Cards/AppTargets.h"
#include "Cards/ChannelMenu.h"
#include "Cards/RecorderControls.h"
#include "Controls/LevelMeter.h"
#include "Controls/MuteButton.h"
#include "Controls/VolumeSlider.h"
#include "Look/AppOrSymbolIcon.h"
#include "Look/PlainText.h"
#include "RouterModel.h"
#include "Sheets/WindowNotifications.h"
#include "ShownName.h"

#include <Foundation/NotificationCenter.h>

#include <QMenu>
#include <QVBoxLayout>

#include <tuple>

namespace router {

using audiocore::MixOutputKind;
using audiocore::MixOutputStatus;

namespace {

// Returns a reference into the model's map, or into a function-local static empty vector when the
// output feeds no app. This lets callers take a reference without a copy either way. The reference
// stays good only while the model's map is unchanged.
const std::vector<std::string>& appsOf(const RouterModel& model, const Uuid& output) {
    static const std::vector<std::string> none;
    const auto entry = model.outputApps().find(output);
    return entry != model.outputApps().end() ? entry->second : none;
}

// Plain substring match that is case-sensitive, so callers lower-case the text first; e.g. "Studio
// Headphones" becomes "studio headphones", which contains "headphone".
bool contains(const QString& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.contains(QLatin1String(word)); });
}

} // namespace

// The connected inputs are made without a parent; addWidget in the body reparents them into the
// card's content.
OutputCard::OutputCard(RouterModel& model, const DesktopServices& desktop, ColorOf colorOf, QWidget* grip,
                       QWidget* parent)
    : PatchCard(grip, parent)
    , model_(model)
    , desktop_(desktop)
    , inputs_(new ConnectedInputs(model, std::move(colorOf))) {
    contentLayout()->addWidget(inputs_);
    meter()->setTint(Theme::Tone::accent);
}

// The order of the checks decides ties. A recorder wins over everything, and a virtual microphone
// wins over its name; e.g. a virtual mic named "Headset Mix" gets mic.badge.plus, not headphones.
QString OutputCard::symbol(const MixOutputStatus& output) {
    if (output.kind == MixOutputKind::recorder)
        return QStringLiteral("record.circle");
    if (output.isVirtualMic)
        return QStringLiteral("mic.badge.plus");
    if (contains(QString::fromStdString(output.name).toLower(), {"headphone", "airpods", "headset"}))
        return QStringLiteral("headphones");
    return QStringLiteral("hifispeaker");
}

QString OutputCard::baseSubtitle(const RouterModel& model, const MixOutputStatus& output) {
    // A disconnected output says only this, whatever its kind or gap count.
    if (!output.connected)
        return QStringLiteral("Not connected");
    if (output.isVirtualMic) {
        // The title names the apps the output feeds; the subtitle says through which device.
        if (!appsOf(model, output.id).empty())
            return QStringLiteral("via ") +
                   shownName(model.virtualDeviceName(output.deviceUID.value_or(std::string())));
        return QStringLiteral("Virtual device");
    }
    if (output.kind == MixOutputKind::recorder)
        return QStringLiteral("Recorder");
    if (output.underruns == 0)
        return QStringLiteral("Device");
    // Singular or plural by count: 1 gives "Device · 1 short gap", 3 gives "Device · 3 short
    // gaps".
    return QStringLiteral("Device \u00B7 %1 short gap%2")
        .arg(output.underruns)
        .arg(output.underruns == 1 ? QString() : QStringLiteral("s"));
}

QString OutputCard::subtitle(const RouterModel& model, const MixOutputStatus& output) {
    return withChannelBadge(baseSubtitle(model, output), output.connected, output.channels);
}

void OutputCard::refresh(const MixOutputStatus& output) {
    // Stored first, because showIcon() reads output_ rather than the argument.
    output_ = output;
    setTitle(shownName(model_.displayName(output)));
    setSubtitle(subtitle(model_, output), !output.connected);
    showIcon();
    muteButton()->setMuted(output.muted);
    // The engine reports no peaks for a muted output already.
    meter()->setPeak(output.peak);
    volumeSlider()->setDb(output.gainDB);
    inputs_->refresh(output);

    // What an output is never changes, so these parts are made once, when first needed.
    if (output.isVirtualMic && !appTargets_) {
        appTargets_ = new AppTargets(model_);
        // Placed directly after the connected inputs, whatever else the layout holds.
        contentLayout()->insertWidget(contentLayout()->indexOf(inputs_) + 1, appTargets_);
    }
    if (appTargets_)
        appTargets_->refresh(output);
    if (output.kind == MixOutputKind::recorder && !recorder_) {
        recorder_ = new RecorderControls(model_, desktop_);
        // Appended last, so it ends up below any part added earlier.
        contentLayout()->addWidget(recorder_);
    }
    if (recorder_)
        recorder_->refresh(output);
}

bool OutputCard::showsAllButLevels(const MixOutputStatus& output) const {
    // Every field but the levels: the peaks, the recording's length, and the queue's length and drift,
    // which no card shows.
    const auto shown = [](const MixOutputStatus& o) {
        // std::tie builds tuples of references. The == is therefore true only when every listed
        // field matches. peak, latencyMS, driftPPM and recordedSeconds are left out, and the
        // sources are compared by sameSources.
        return std::tie(o.id, o.name, o.kind, o.deviceUID, o.isVirtualMic, o.deviceChannels, o.channels,
                        o.gainDB, o.muted, o.connected, o.underruns, o.recording, o.recordingFile);
    };
    return shown(output_) == shown(output) && sameSources(output_, output);
}

void OutputCard::refreshLevels(const MixOutputStatus& output) {
    // Latency and drift are stored though no card shows them, so that output() keeps the latest
    // report.
    output_.peak = output.peak;
    output_.latencyMS = output.latencyMS;
    output_.driftPPM = output.driftPPM;
    meter()->setPeak(output.peak);
    // The recorder is touched only when the seconds differ, so most level ticks update the meter
    // alone.
    if (output_.recordedSeconds != output.recordedSeconds) {
        output_.recordedSeconds = output.recordedSeconds;
        if (recorder_)
            recorder_->refresh(output_); // the recording's clock
    }
}

void OutputCard::showIcon() {
    const auto& targets = appsOf(model_, output_.id);
    if (!targets.empty())
        icon()->setSource(audiocore::MixSourceKind::app, targets.front()); // the first app it feeds
    else
        icon()->setSymbol(symbol(output_));
}

void OutputCard::toggleMute() {
    // Flips the mute state of the last report; the card itself changes only when the model's next
    // report comes through refresh().
    model_.setOutputMuted(output_.id, !output_.muted);
}

void OutputCard::setGain(double db) {
    model_.setOutputGain(output_.id, db);
}

Alert OutputCard::deleteAlert(const RouterModel& model, const std::string& uid) {
    Alert alert;
    // The device's shown name goes inside curly quotes.
    alert.messageText = QStringLiteral("Delete \u201C%1\u201D?").arg(shownName(model.virtualDeviceName(uid)));
    const auto apps = model.listeners(uid);
    // With no listeners a general warning is given. Otherwise the apps are named, with the verb
    // agreeing: one app gives "Music is …", two give "Music, Notes are …".
    if (apps.empty()) {
        alert.informativeText =
            QStringLiteral("The virtual device is removed from this Mac. Apps that use it as a "
                           "microphone will need another one.");
    } else {
        QStringList names;
        for (const RunningApp& app : apps)
            names << shownName(app.name);
        alert.informativeText = names.join(QStringLiteral(", ")) +
                                (apps.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
                                QStringLiteral(" using it right now and will lose it.");
    }
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // The first button, Delete, is marked destructive; confirmDelete takes the answer 0 as that
    // button.
    alert.firstButtonDestructive = true;
    return alert;
}

void OutputCard::confirmDelete(RouterModel& model, const AlertPresenter& alerts, const std::string& uid,
                               QWidget* over) {
    // Deletes only when the answer is 0, the first button. Any other answer, Cancel included,
    // leaves the device.
    if (alerts(over, deleteAlert(model, uid)) == 0)
        model.deleteVirtualDevice(uid);
}

// The items act on the model alone, never on the card: an item may remove the very output the card
// shows, and the window may take the card down before the menu is gone.
void OutputCard::buildMenu(QMenu& menu) {
    // The model is taken by reference and the report is copied, so the lambdas below hold only the
    // model and values copied out of the report.
    RouterModel& model = model_;
    const MixOutputStatus output = output_;

    // A copy, so the loop and the ids captured below do not rest on the model's map staying
    // unchanged while the menu is open.
    const std::vector<std::string> targets = appsOf(model, output.id);
    for (const std::string& bundleID : targets) {
        QAction* item = menu.addAction(QStringLiteral("Stop sending into ") +
                                       asMenuTitle(shownName(model.appName(bundleID))));
        item->setObjectName(QString::fromStdString(bundleID));
        // With the menu as context, the connection ends when the menu does.
        connect(item, &QAction::triggered, &menu,
                [&model, bundleID, id = output.id] { model.removeAppTarget(bundleID, id); });
    }
    if (!targets.empty())
        menu.addSeparator();

    if (output.deviceChannels >= 3) {
        // Outputs play stereo pairs only; a two-channel device has nothing to choose.
        ChannelMenu::add(
            menu, output.deviceChannels, output.channels, false,
            [&model, id = output.id](std::vector<int> channels) { model.setOutputChannels(id, channels); });
        menu.addSeparator();
    }

    QAction* remove = menu.addAction(QStringLiteral("Remove output"));
    connect(remove, &QAction::triggered, &menu, [&model, id = output.id] { model.removeOutput(id); });

    // The optional uid is passed whole; it is dereferenced below only when this test passes.
    if (RouterModel::isUserVirtualDevice(output.deviceUID)) {
        const std::string uid = *output.deviceUID;
        menu.addSeparator();
        QAction* rename = menu.addAction(QStringLiteral("Rename device…"));
        connect(rename, &QAction::triggered, &menu, [uid] {
            // The rename is asked for by posting a notification that carries the uid, not by
            // calling anything on the card.
            foundation::NotificationCenter::defaultCenter().post(renameVirtualDeviceNotification, uid);
        });
        QAction* deleteDevice = menu.addAction(QStringLiteral("Delete device…"));
        // The alert runs an event loop of its own. It starts once the menu has finished handling the
        // click that chose the item: inside that handler, the loop would take down the menu (and maybe
        // this card) under code that still uses them.
        connect(deleteDevice, &QAction::triggered, &menu,
                [&model, uid, alerts = desktop_.alerts, over = window()] {
                    // With `over` as context, the queued call is dropped if that window is
                    // destroyed before the event loop gets to it.
                    QMetaObject::invokeMethod(
                        over, [&model, uid, alerts, over] { confirmDelete(model, alerts, uid, over); },
                        Qt::QueuedConnection);
                });
    }
}

} // namespace router

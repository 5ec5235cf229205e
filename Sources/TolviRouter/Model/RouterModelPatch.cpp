// Storing and restoring the patch, the starting patch, and the shutdown's last save.
#include "RouterModel.h"

#include "ModelTexts.h"
#include "PatchCodec.h"
#include "Preferences.h"

#include "AudioDevices.h"
#include "CaptureError.h"
#include "ToneInput.h"

#include <Dispatch/Dispatch.h>

#include <QPointer>

#include <algorithm>
#include <climits>

namespace router {

namespace {

std::optional<std::vector<int64_t>> storedChannels(const std::vector<int>& channels) {
    if (channels.empty())
        return std::nullopt;
    return std::vector<int64_t>(channels.begin(), channels.end());
}

// Channels are small numbers; a stored one beyond an int stays out of range rather than wrapping into
// a channel that exists.
// A stored gain as the user could have set it: beyond the slider's range it is not one the user chose,
// and a huge one would flood the mix with infinities.
double userGain(double gainDB) {
    return std::clamp(gainDB, RouterModel::minGainDB, RouterModel::maxGainDB);
}

std::vector<int> engineChannels(const std::vector<int64_t>& channels) {
    std::vector<int> out;
    out.reserve(channels.size());
    for (int64_t c : channels)
        out.push_back(static_cast<int>(std::clamp<int64_t>(c, INT_MIN, INT_MAX)));
    return out;
}

// Sets a flag for the length of a scope, also when the scope is left by an exception.
class Raised {
public:
    explicit Raised(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    ~Raised() { flag_ = false; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;

private:
    bool& flag_;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Saving

SavedPatch RouterModel::currentPatch() {
    // A fresh report: the published snapshot may be up to a tick old.
    const audiocore::MixSnapshot report = engine_->snapshot();
    SavedPatch patch;
    for (const auto& s : report.sources) {
        SavedSource saved;
        saved.kind = s.kind;
        saved.deviceUID = s.deviceUID;
        saved.bundleID = s.bundleID;
        saved.muteOriginal = s.muteOriginal;
        saved.name = s.name;
        saved.gainDB = s.gainDB;
        saved.muted = s.muted;
        if (const auto color = sourceColors_.find(s.id); color != sourceColors_.end())
            saved.color = color->second;
        saved.channels = storedChannels(s.channels);
        patch.sources.push_back(std::move(saved));
    }
    for (const auto& o : report.outputs) {
        SavedOutput saved;
        saved.kind = o.kind;
        saved.deviceUID = o.deviceUID;
        saved.name = o.name;
        saved.gainDB = o.gainDB;
        saved.muted = o.muted;
        if (const auto apps = outputApps_.find(o.id); apps != outputApps_.end())
            saved.apps = apps->second; // also an empty entry: the user removed every target
        saved.channels = storedChannels(o.channels);
        patch.outputs.push_back(std::move(saved));
    }
    for (std::size_t o = 0; o < report.outputs.size(); ++o)
        for (std::size_t s = 0; s < report.sources.size(); ++s)
            if (report.outputs[o].sources.count(report.sources[s].id))
                patch.cables.push_back({static_cast<int64_t>(s), static_cast<int64_t>(o)});
    return patch;
}

void RouterModel::save() {
    if (const auto text = PatchCodec::encode(currentPatch()))
        preferences_->setRouterPatch(*text);
    // else nothing that can be written: the stored patch stays as it was
}

void RouterModel::noteWrite(bool written) {
    // The previous patch is still on the disk; the user should know the new one is not.
    const std::string failed = ModelTexts::patchNotSaved(preferences_->file().string());
    if (!written)
        setMessage(failed);
    else if (message_ == failed)
        setMessage(std::nullopt);
}

void RouterModel::saveSoon() {
    if (restoring_)
        return;
    // One save per request, never coalesced: each writes what the engine holds when it runs. A model
    // that is gone by then has made its last save at shutdown.
    QPointer<RouterModel> self(this);
    const auto delay = static_cast<int64_t>(saveDelay * 1e9);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, delay), dispatch_get_main_queue(), [self] {
        if (self)
            self->save();
    });
}

// ---------------------------------------------------------------------------------------------------
// Restoring

void RouterModel::restore() {
    Raised restoring(restoring_);
    const auto bytes = preferences_->routerPatch();
    const auto patch = bytes ? PatchCodec::decode(*bytes) : std::nullopt;
    if (patch)
        restorePatch(*patch);
    else
        startingPatch(); // nothing readable is stored
}

void RouterModel::noteMissing(const std::string& name) {
    setMessage(ModelTexts::missingDevice(name));
}

void RouterModel::restorePatch(const SavedPatch& patch) {
    const bool taps = processTapsAvailable();
    auto colors = sourceColors_;
    // One entry per stored source and output, empty when it was left out: cables refer to the stored
    // positions.
    std::vector<std::optional<Uuid>> sourceIDs;
    for (const SavedSource& s : patch.sources) {
        std::optional<Uuid> id;
        try {
            switch (s.kind) {
            case audiocore::MixSourceKind::tone:
                id = engine_->addTone(audiocore::ToneInput::kTestToneFrequency,
                                      audiocore::ToneInput::kTestToneLevelDB);
                break;
            case audiocore::MixSourceKind::app:
                if (taps && s.bundleID)
                    id = engine_->addAppSource(*s.bundleID, s.name, s.muteOriginal.value_or(false));
                break;
            case audiocore::MixSourceKind::system:
                if (taps)
                    id = engine_->addSystemAudio(s.muteOriginal.value_or(false));
                break;
            case audiocore::MixSourceKind::device: {
                const auto device = std::find_if(inputs_.begin(), inputs_.end(),
                                                 [&](const auto& d) { return d.uid == s.deviceUID; });
                if (device == inputs_.end())
                    noteMissing(s.name);
                else
                    id = engine_->restoreSource(*device); // kept, and retried, when it does not open now
                break;
            }
            }
        } catch (const audiocore::CaptureError&) {
            // A capture of the system or an app that the system refuses is left out without a word;
            // the next save stores the patch without it.
        }
        if (id) {
            engine_->setGain(*id, userGain(s.gainDB));
            engine_->setMuted(*id, s.muted);
            if (s.color)
                colors[*id] = *s.color;
            if (s.channels)
                engine_->setSourceChannels(*id, engineChannels(*s.channels));
        }
        sourceIDs.push_back(id);
    }
    setSourceColors(std::move(colors));

    auto targets = outputApps_;
    std::vector<std::optional<Uuid>> outputIDs;
    for (const SavedOutput& o : patch.outputs) {
        std::optional<Uuid> id;
        if (o.kind == audiocore::MixOutputKind::recorder) {
            id = engine_->addRecorder(o.name);
        } else {
            const auto device = std::find_if(outputDevices_.begin(), outputDevices_.end(),
                                             [&](const auto& d) { return d.uid == o.deviceUID; });
            if (device == outputDevices_.end()) {
                noteMissing(o.name);
            } else {
                id = engine_->restoreOutput(*device); // kept, and retried, when it does not open now
            }
        }
        if (id) {
            engine_->setOutputGain(*id, userGain(o.gainDB));
            engine_->setOutputMuted(*id, o.muted);
            if (o.apps && !o.apps->empty())
                targets[*id] = *o.apps;
            if (o.channels)
                engine_->setOutputChannels(*id, engineChannels(*o.channels));
        }
        outputIDs.push_back(id);
    }
    setOutputApps(std::move(targets));

    std::vector<std::pair<Uuid, Uuid>> cables;
    cables.reserve(patch.cables.size());
    for (const auto& cable : patch.cables) {
        if (cable.size() != 2)
            continue;
        const int64_t s = cable[0], o = cable[1];
        if (s < 0 || o < 0 || static_cast<uint64_t>(s) >= sourceIDs.size() ||
            static_cast<uint64_t>(o) >= outputIDs.size())
            continue;
        const auto& source = sourceIDs[static_cast<std::size_t>(s)];
        const auto& output = outputIDs[static_cast<std::size_t>(o)];
        if (source && output)
            cables.emplace_back(*source, *output);
    }
    // All at once (one by one, each cable looked at every other: minutes for a patch of 40,000). A cable
    // the engine refuses (it would feed back) is left out; the rest still connect.
    engine_->connect(cables);
    publishSnapshot();
}

void RouterModel::startingPatch() {
    // The default input unless it is the driver's main device, else the first input that is not.
    const auto notBridge = [](const audiocore::AudioInputDevice& d) { return !d.isOurBridge(); };
    auto input = inputs_.end();
    if (const auto defaultInput = audiocore::AudioDevices::defaultInputDeviceID())
        input = std::find_if(inputs_.begin(), inputs_.end(),
                             [&](const auto& d) { return d.id == *defaultInput && notBridge(d); });
    if (input == inputs_.end())
        input = std::find_if(inputs_.begin(), inputs_.end(), notBridge);

    std::optional<Uuid> source, output;
    try {
        if (input != inputs_.end())
            source = engine_->addSource(*input);
    } catch (const audiocore::CaptureError&) {
        // An input that fails to open leaves the starting patch without one.
    }
    const auto bridge = std::find_if(outputDevices_.begin(), outputDevices_.end(),
                                     [](const auto& d) { return d.isOurBridge(); });
    try {
        if (bridge != outputDevices_.end())
            output = engine_->addOutput(*bridge);
        if (source && output)
            engine_->connect(*source, *output);
    } catch (const audiocore::CaptureError&) {
        // A bridge that fails to open leaves the starting patch without an output, and a cable that
        // would feed back leaves it without its cable.
    }
    publishSnapshot();
    // At once, even though a restore is running: the starting patch replaces an unreadable value.
    save();
}

// ---------------------------------------------------------------------------------------------------
// Quitting

bool RouterModel::shutdown() {
    // The engine's own word, not the last published snapshot: a recording started since the last tick
    // (up to 200 ms ago while nobody sees the window) is finished and offered like any other.
    const audiocore::MixSnapshot now = engine_->snapshot();
    for (const auto& output : now.outputs) {
        if (output.recording != audiocore::RecorderState::idle)
            finishRecording(output.id, /*forgetWhenIdle=*/true);
    }
    save();
    engine_->stop();
    return preferences_->flush();
}

} // namespace router

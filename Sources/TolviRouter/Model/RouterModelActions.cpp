// The larger things a user asks for. Each reports a failure in the message and asks for a save where a
// change of the patch calls for one.
#include "RouterModel.h"

#include "ModelTexts.h"

#include "AudioDevices.h"
#include "CaptureError.h"
#include "VirtualDevices.h"
#include "WavError.h"

#include <AppKit/AppKit.h>

#include <algorithm>
#include <type_traits>

namespace router {

// ---------------------------------------------------------------------------------------------------
// Adding and connecting

template <typename Device>
std::optional<Uuid> RouterModel::addDevice(const Device& device) {
    setMessage(std::nullopt);
    std::optional<Uuid> id;
    try {
        if constexpr (std::is_same_v<Device, audiocore::AudioInputDevice>)
            id = engine_->addSource(device);
        else
            id = engine_->addOutput(device);
    } catch (const audiocore::CaptureError& error) {
        setMessage(ModelTexts::couldNotAdd(device.name, error.description()));
    }
    saveSoon(); // after a failure too: nothing changed, and a save writes the same patch again
    return id;
}

std::optional<Uuid> RouterModel::addInput(const audiocore::AudioInputDevice& device) {
    return addDevice(device);
}

std::optional<Uuid> RouterModel::addOutput(const audiocore::AudioOutputDevice& device) {
    return addDevice(device);
}

void RouterModel::addSystemAudio() {
    if (processTapsAvailable()) {
        try {
            engine_->addSystemAudio(false);
            setMessage(std::nullopt);
        } catch (const audiocore::CaptureError& error) {
            setMessage(error.description());
        }
    }
    saveSoon();
}

void RouterModel::toggleMuteOriginal(const audiocore::MixSourceStatus& source) {
    try {
        engine_->setMuteOriginal(source.id, !source.muteOriginal);
    } catch (const audiocore::CaptureError& error) {
        setMessage(error.description());
    }
    saveSoon();
}

void RouterModel::connect(const Uuid& source, const Uuid& output) {
    try {
        engine_->connect(source, output);
        setMessage(std::nullopt);
    } catch (const audiocore::CaptureError& error) {
        setMessage(error.description()); // both ends on one device: it would feed back
    }
    saveSoon();
}

// ---------------------------------------------------------------------------------------------------
// Reordering

namespace {

// The position of `id` in the snapshot's list; none when it is not there.
template <typename Status>
std::optional<int> positionOf(const std::vector<Status>& list, const Uuid& id) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Status& s) { return s.id == id; });
    return it == list.end() ? std::nullopt : std::optional<int>(static_cast<int>(it - list.begin()));
}

} // namespace

void RouterModel::moveSource(const Uuid& moved, const Uuid& target) {
    if (moved == target)
        return;
    const auto position = positionOf(snapshot_.sources, target);
    if (!position)
        return;
    engine_->moveSource(moved, *position);
    publishSnapshot(); // the window shows the new order at once, not a tick later
    saveSoon();
}

void RouterModel::moveOutput(const Uuid& moved, const Uuid& target) {
    if (moved == target)
        return;
    const auto position = positionOf(snapshot_.outputs, target);
    if (!position)
        return;
    engine_->moveOutput(moved, *position);
    publishSnapshot();
    saveSoon();
}

// ---------------------------------------------------------------------------------------------------
// Sending into apps

void RouterModel::appendAppTarget(const Uuid& output, const std::string& bundleID) {
    auto targets = outputApps_;
    auto& list = targets[output];
    if (std::find(list.begin(), list.end(), bundleID) == list.end())
        list.push_back(bundleID);
    setOutputApps(std::move(targets));
}

void RouterModel::sendInto(const RunningApp& app) {
    // The device the app records from already, else a new one made for it, else the main device.
    // (When it records from several driver devices, any of them will do: the first by UID.)
    std::optional<std::string> uid;
    const auto listening = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& entry) {
        return std::any_of(entry.second.begin(), entry.second.end(),
                           [&](const RunningApp& a) { return a.bundleID == app.bundleID; });
    });
    if (listening != listeners_.end())
        uid = listening->first;
    if (!uid && virtualDevicesSupported_) {
        try {
            uid = audiocore::VirtualDevices::create(app.name + " Mix").uid;
        } catch (const audiocore::CaptureError& error) {
            setMessage(error.description());
            return;
        }
        refreshVirtualDevices();
    }
    if (!uid)
        uid = std::string(audiocore::AudioDevices::bridgeUID);

    const auto existing = std::find_if(snapshot_.outputs.begin(), snapshot_.outputs.end(),
                                       [&](const auto& o) { return o.deviceUID == uid; });
    std::optional<Uuid> output;
    if (existing != snapshot_.outputs.end()) {
        output = existing->id;
    } else {
        const auto device = audiocore::VirtualDevices::waitForOutput(*uid, deviceWaitTimeout);
        if (!device) {
            setMessage(ModelTexts::appDeviceMissing(app.name));
            return;
        }
        refreshDevices();
        output = addOutput(*device);
        publishSnapshot();
        if (!output)
            return; // its "Could not add …" stays
    }
    appendAppTarget(*output, app.bundleID);
    setMessage(std::nullopt);
    saveSoon();
}

void RouterModel::removeAppTarget(const std::string& bundleID, const Uuid& output) {
    if (outputApps_.count(output)) {
        auto targets = outputApps_;
        auto& list = targets[output];
        list.erase(std::remove(list.begin(), list.end(), bundleID), list.end());
        setOutputApps(std::move(targets)); // the entry stays, also when it is empty now
    }
    saveSoon();
}

// ---------------------------------------------------------------------------------------------------
// Virtual devices

void RouterModel::createVirtualDevice(const std::string& name) {
    audiocore::VirtualDevice made;
    try {
        made = audiocore::VirtualDevices::create(name);
    } catch (const audiocore::CaptureError& error) {
        setMessage(error.description());
        return;
    }
    refreshVirtualDevices();
    if (const auto device = audiocore::VirtualDevices::waitForOutput(made.uid, deviceWaitTimeout)) {
        refreshDevices();
        addOutput(*device);
        setMessage(std::nullopt); // the device exists; whatever the addition reported
    } else {
        setMessage(ModelTexts::deviceNotYetShown(made.name));
    }
}

void RouterModel::renameVirtualDevice(const std::string& uid, const std::string& name) {
    try {
        audiocore::VirtualDevices::rename(uid, name);
    } catch (const audiocore::CaptureError& error) {
        setMessage(error.description());
        return;
    }
    refreshVirtualDevices();
}

void RouterModel::deleteVirtualDevice(const std::string& uid) {
    // From the published lists, as the user saw them; each removal asks for its own save.
    bool removed = false;
    const auto outputs = snapshot_.outputs;
    for (const auto& output : outputs) {
        if (output.deviceUID == uid) {
            removeOutput(output.id);
            removed = true;
        }
    }
    const auto sources = snapshot_.sources;
    for (const auto& source : sources) {
        if (source.deviceUID == uid) {
            removeSource(source.id);
            removed = true;
        }
    }
    // The driver forgets the device at once and for good: the stored patch must not name it any longer
    // by then, or a program that ends before the saves above run finds it missing at the next start.
    if (removed)
        save();
    try {
        audiocore::VirtualDevices::deleteDevice(uid);
    } catch (const audiocore::CaptureError& error) {
        setMessage(error.description()); // what was removed from the patch stays removed
        return;
    }
    refreshVirtualDevices();
}

// ---------------------------------------------------------------------------------------------------
// The Mac's default input

void RouterModel::makeDefaultInput(const std::string& uid) {
    const auto device =
        std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& d) { return d.uid == uid; });
    if (device == inputs_.end())
        return;
    const std::string name = device->name; // refreshDevices() replaces the list
    if (!audiocore::AudioDevices::setDefaultInputDevice(device->id))
        setMessage(ModelTexts::defaultInputRefused(name));
    refreshDevices();
}

// ---------------------------------------------------------------------------------------------------
// Recording

void RouterModel::record(const Uuid& output) {
    try {
        engine_->startRecording(output, folder_, format_);
    } catch (const audiocore::WavError& error) {
        setMessage(ModelTexts::recordingNotStarted(error.description()));
        return;
    }
    // The previous file is no longer offered; the new one is, once it is finished.
    if (lastRecording_.count(output)) {
        auto recordings = lastRecording_;
        recordings.erase(output);
        assign(lastRecording_, std::move(recordings), &RouterModel::lastRecordingChanged);
    }
}

void RouterModel::stopRecording(const Uuid& output) {
    finishRecording(output, /*forgetWhenIdle=*/false);
}

void RouterModel::finishRecording(const Uuid& output, bool forgetWhenIdle) {
    try {
        const auto file = engine_->stopRecording(output);
        if (!file && !forgetWhenIdle)
            return;
        auto recordings = lastRecording_;
        if (file)
            recordings[output] = *file;
        else
            recordings.erase(output);
        assign(lastRecording_, std::move(recordings), &RouterModel::lastRecordingChanged);
    } catch (const audiocore::WavError& error) {
        setMessage(ModelTexts::recordingNotFinished(error.description()));
    }
}

void RouterModel::chooseFolder() {
    if (!folderChooser_)
        return;
    const FolderRequest request{folder_, std::string(chooseFolderPrompt), true};
    if (const auto chosen = folderChooser_(request))
        setFolder(*chosen);
}

void RouterModel::setFolderChooser(FolderChooser chooser) {
    folderChooser_ = std::move(chooser);
}

void RouterModel::openMicrophoneSettings() {
    NSWorkspace::sharedWorkspace().openURL(std::string(microphoneSettingsURL));
}

} // namespace router

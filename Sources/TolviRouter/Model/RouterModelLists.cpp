// The device, app, listener and virtual-device lists, and the values and names derived from them.
#include "RouterModel.h"

#include "AppLists.h"
#include "ModelTexts.h"
#include "ShownName.h"

#include "AudioDevices.h"
#include "AudioProcesses.h"
#include "VirtualDevices.h"

#include <AppKit/AppKit.h>

#include <algorithm>
#include <unistd.h>

namespace router {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Refreshing

void RouterModel::refreshDevices() {
    // The input list is replaced first, because the default-input lookup further down searches the
    // new inputs_ rather than the old ones.
    assign(inputs_, audiocore::AudioDevices::inputDevices(), &RouterModel::inputsChanged);
    assign(outputDevices_, audiocore::AudioDevices::outputDevices(), &RouterModel::outputDevicesChanged);

    const auto defaultOutput = audiocore::AudioDevices::defaultOutputDeviceID();
    // True only when there is a default output and it matches the id of a listed device that
    // reports itself as the bridge.
    const bool bridgeIsDefault =
        defaultOutput && std::any_of(outputDevices_.begin(), outputDevices_.end(), [&](const auto& d) {
            return d.isOurBridge() && d.id == *defaultOutput;
        });
    assign(bridgeIsSystemOutput_, bridgeIsDefault, &RouterModel::bridgeIsSystemOutputChanged);

    // This stays empty when there is no default input, or when its id is not among the listed
    // inputs.
    std::optional<std::string> defaultUID;
    if (const auto defaultInput = audiocore::AudioDevices::defaultInputDeviceID()) {
        const auto it = std::find_if(inputs_.begin(), inputs_.end(),
                                     [&](const auto& d) { return d.id == *defaultInput; });
        if (it != inputs_.end())
            defaultUID = it->uid;
    }
    assign(defaultInputUID_, std::move(defaultUID), &RouterModel::defaultInputUIDChanged);
}

void RouterModel::refreshApps() {
    // Without process taps the process list is empty. The app's own bundle identifier is passed
    // along with the running applications.
    const auto processes =
        processTapsAvailable() ? audiocore::AudioProcesses::list() : std::vector<audiocore::AudioProcess>{};
    assign(apps_,
           AppLists::runningApps(NSWorkspace::sharedWorkspace().runningApplications(), processes,
                                 NSBundle::mainBundle().bundleIdentifier()),
           &RouterModel::appsChanged);
    // Listeners are rebuilt after every app refresh so that both lists describe the same moment.
    refreshListeners();
}

void RouterModel::refreshListeners() {
    // The listener map is cleared rather than left stale, so sendInto finds no listening device
    // and falls back to a new or bridge device.
    if (!processTapsAvailable()) {
        assign(listeners_, {}, &RouterModel::listenersChanged);
        return;
    }
    // The map is built from the current inputs_ and keyed by device UID, as listeners() looks it
    // up. It is only as fresh as the last refreshDevices().
    assign(listeners_,
           AppLists::listeners(inputs_, NSWorkspace::sharedWorkspace().runningApplications(),
                               audiocore::AudioProcesses::list(), getpid()),
           &RouterModel::listenersChanged);
}

void RouterModel::refreshVirtualDevices() {
    // When unsupported, the list is emptied too, so no stale user devices remain while sendInto
    // skips creating one.
    const bool supported = audiocore::VirtualDevices::isSupported();
    assign(virtualDevicesSupported_, supported, &RouterModel::virtualDevicesSupportedChanged);
    assign(virtualDevices_,
           supported ? audiocore::VirtualDevices::list() : std::vector<audiocore::VirtualDevice>{},
           &RouterModel::virtualDevicesChanged);
}

// ---------------------------------------------------------------------------------------------------
// Derived values

bool RouterModel::bridgeInstalled() const {
    return std::any_of(outputDevices_.begin(), outputDevices_.end(),
                       [](const auto& d) { return d.isOurBridge(); });
}

bool RouterModel::hasSystemSource() const {
    return std::any_of(snapshot_.sources.begin(), snapshot_.sources.end(),
                       [](const auto& s) { return s.kind == audiocore::MixSourceKind::system; });
}

// An input is addable when no source in the published snapshot already uses its UID. The device
// order is kept.
std::vector<audiocore::AudioInputDevice> RouterModel::addableInputs() const {
    std::vector<audiocore::AudioInputDevice> addable;
    for (const auto& device : inputs_)
        if (std::none_of(snapshot_.sources.begin(), snapshot_.sources.end(),
                         [&](const auto& s) { return s.deviceUID == device.uid; }))
            addable.push_back(device);
    return addable;
}

std::vector<RunningApp> RouterModel::addableApps() const {
    std::vector<RunningApp> addable;
    for (const auto& app : apps_)
        if (std::none_of(snapshot_.sources.begin(), snapshot_.sources.end(),
                         [&](const auto& s) { return s.bundleID == app.bundleID; }))
            addable.push_back(app);
    return addable;
}

std::vector<audiocore::AudioOutputDevice> RouterModel::addableOutputs() const {
    std::vector<audiocore::AudioOutputDevice> addable;
    for (const auto& device : outputDevices_)
        if (std::none_of(snapshot_.outputs.begin(), snapshot_.outputs.end(),
                         [&](const auto& o) { return o.deviceUID == device.uid; }))
            addable.push_back(device);
    // This moves bridge devices to the front without reordering either group. For example, [A,
    // Bridge, C] becomes [Bridge, A, C].
    std::stable_partition(addable.begin(), addable.end(), [](const auto& d) { return d.isOurBridge(); });
    return addable;
}

// An output id missing from the snapshot counts as not connected, rather than being an error.
bool RouterModel::isConnected(const Uuid& source, const Uuid& output) const {
    const auto it = std::find_if(snapshot_.outputs.begin(), snapshot_.outputs.end(),
                                 [&](const auto& o) { return o.id == output; });
    return it != snapshot_.outputs.end() && it->sources.count(source) > 0;
}

// Each output's source set counts once per cable. For example, outputs with 2 and 3 sources give
// 5.
std::size_t RouterModel::connectionCount(const audiocore::MixSnapshot& snapshot) {
    std::size_t total = 0;
    for (const auto& output : snapshot.outputs)
        total += output.sources.size();
    return total;
}

// A device without a UID is never a user virtual device.
bool RouterModel::isUserVirtualDevice(const std::optional<std::string>& uid) {
    return uid && startsWith(*uid, audiocore::VirtualDevices::uidPrefix);
}

// ---------------------------------------------------------------------------------------------------
// Names

std::string RouterModel::displayName(const audiocore::MixOutputStatus& output) const {
    // App names win over the device name only when the list is non-empty. An entry emptied by
    // removeAppTarget falls through to the naming below.
    if (const auto targets = outputApps_.find(output.id);
        targets != outputApps_.end() && !targets->second.empty()) {
        // Each name on its own, so that a right-to-left one does not reorder the list around it.
        std::string joined;
        // For example, two targets whose apps are named Alpha and Beta give "Alpha, Beta".
        for (const std::string& bundleID : targets->second)
            joined += (joined.empty() ? "" : ", ") + shownName(appName(bundleID)).toStdString();
        return joined;
    }
    // isUserVirtualDevice has already checked that deviceUID holds a value, so the dereference
    // below is sound.
    if (isUserVirtualDevice(output.deviceUID))
        return virtualDeviceName(*output.deviceUID);
    return output.name;
}

std::string RouterModel::virtualDeviceName(const std::string& uid) const {
    // The bridge is checked first, so it always gets the fixed name even when it appears in
    // virtualDevices_.
    if (uid == audiocore::AudioDevices::bridgeUID)
        return std::string(ModelTexts::bridgeName);
    const auto it = std::find_if(virtualDevices_.begin(), virtualDevices_.end(),
                                 [&](const auto& d) { return d.uid == uid; });
    // A UID that the last refresh did not list, such as one just deleted, gets a placeholder name
    // instead of its raw UID.
    return it != virtualDevices_.end() ? it->name : std::string(ModelTexts::unlistedDeviceName);
}

// The lookup goes to running apps first, then to an installed app found by bundle ID, and finally
// returns the bundle ID itself.
std::string RouterModel::appName(const std::string& bundleID) const {
    const auto it =
        std::find_if(apps_.begin(), apps_.end(), [&](const RunningApp& a) { return a.bundleID == bundleID; });
    if (it != apps_.end())
        return it->name;
    if (const auto path = NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(bundleID)) {
        std::string name = NSFileManager::defaultManager().displayNameAtPath(*path);
        // The search restarts at the erased position, so every occurrence is removed. For example,
        // "Foo.app" becomes "Foo".
        for (std::size_t at = name.find(".app"); at != std::string::npos; at = name.find(".app", at))
            name.erase(at, 4);
        return name;
    }
    return bundleID;
}

// This returns a copy, and it is empty both for a missing UID and for a device no app records
// from.
std::vector<RunningApp> RouterModel::listeners(const std::optional<std::string>& uid) const {
    if (!uid)
        return {};
    const auto it = listeners_.find(*uid);
    return it != listeners_.end() ? it->second : std::vector<RunningApp>{};
}

// A missing UID gives an empty list, so the answer is then false.
bool RouterModel::isListening(const std::string& bundleID, const std::optional<std::string>& uid) const {
    const auto apps = listeners(uid);
    return std::any_of(apps.begin(), apps.end(), [&](const RunningApp& a) { return a.bundleID == bundleID; });
}

} // namespace router

/*
 * Keeps the world's hardware devices by UID and carries out plug, unplug, rate, drift and fault
 * controls on them through the shared AudioObjects registry. build makes one HardwareDevice per
 * config, records it in byUID_, and either publishes it or registers it as an object and unplugs
 * it. replug builds a new object with a new ID from the dead one's config, carrying over its
 * current rate, drift and recording, and points the UID at it. The mutex guards only byUID_;
 * device and registry calls are made after it is released.
 */
#include "HardwareDevices.h"

#include <CoreAudio/HostTime.h>

namespace host {

void HardwareDevices::build(const std::vector<DeviceConfig>& configs) {
    for (const DeviceConfig& config : configs) {
        auto device = makeDevice(config);
        {
            std::lock_guard lock(mutex_);
            // A repeated UID replaces the earlier map entry, though the earlier device stays in
            // the registry.
            byUID_[config.uid] = device;
        }
        if (config.plugged) {
            objects_.publishDevice(device);
        } else {
            // An unplugged device is registered so that its ID resolves, but it is not published
            // as a device and reads not alive.
            objects_.addObject(device);
            device->unplug();
        }
    }
}

std::shared_ptr<HardwareDevice> HardwareDevices::makeDevice(const DeviceConfig& config) {
    // A device may outlive the host (a client still holds it); it then tells nobody.
    std::weak_ptr<AudioObjects> weak = objects_.weak_from_this();
    // weak_from_this only yields a usable pointer when objects_ is owned by a shared_ptr;
    // otherwise every notification is dropped.
    auto notifier = [weak](AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
        if (auto objects = weak.lock())
            objects->notify(object, addresses);
    };
    // Each call takes a fresh object ID, which is why a replugged device never reuses its old ID.
    return std::make_shared<HardwareDevice>(objects_.newObjectID(), config, notifier);
}

std::shared_ptr<HardwareDevice> HardwareDevices::device(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    auto it = byUID_.find(uid);
    return it == byUID_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<HardwareDevice>> HardwareDevices::all() const {
    std::vector<std::shared_ptr<HardwareDevice>> devices;
    std::lock_guard lock(mutex_);
    // Copies under the lock, so callers can iterate and call devices without holding the mutex.
    for (const auto& [uid, device] : byUID_)
        devices.push_back(device);
    return devices;
}

bool HardwareDevices::unplug(const std::string& uid) {
    auto d = device(uid);
    // Only a live device can be unplugged, so a second unplug of the same UID returns false.
    if (!d || !d->isAlive())
        return false;
    d->unplug();
    // The object leaves the published device list but stays reachable by its ID.
    objects_.withdrawDevice(d->id());
    return true;
}

bool HardwareDevices::replug(const std::string& uid) {
    auto old = device(uid);
    // Only a dead device can be replugged.
    if (!old || old->isAlive())
        return false;
    DeviceConfig config = old->config();
    // The current rate and drift win over the configured ones; a device configured at 44100 and
    // switched to 48000 comes back at 48000.
    config.sampleRate = old->nominalRate();
    config.driftPpm = old->driftPpm();
    config.recordPath.clear(); // the recording goes on in the same file
    auto fresh = makeDevice(config);
    // Clearing recordPath kept the constructor from opening a file; the old writer, or null if
    // there was none, moves over instead.
    fresh->adoptRecording(old->releaseRecording());
    {
        std::lock_guard lock(mutex_);
        byUID_[uid] = fresh;
        // The dead object stays addressable: its ID answers "not alive" until the host stops.
    }
    objects_.publishDevice(fresh);
    // A direction with no default (ID 0) takes the new device when the device has channels in that
    // direction.
    for (bool input : {true, false})
        if (objects_.defaultDevice(input) == 0 && fresh->layout().channels(input) > 0)
            objects_.setDefaultDeviceID(input, fresh->id());
    return true;
}

bool HardwareDevices::setNominalRate(const std::string& uid, double rate) {
    auto d = device(uid);
    // The negated test also refuses NaN.
    if (!d || !(rate > 0))
        return false;
    d->changeNominalRate(rate);
    return true;
}

bool HardwareDevices::setDriftPpm(const std::string& uid, double ppm) {
    auto d = device(uid);
    // Refuses NaN and any drift at or below -1e6.
    if (!d || !(ppm > -1e6))
        return false;
    d->changeDriftPpm(ppm);
    return true;
}

template <typename Action>
bool HardwareDevices::apply(const std::string& uid, Action action) {
    auto d = device(uid);
    if (d)
        action(*d);
    // True means only that the UID was found; the action's own result is not reported.
    return d != nullptr;
}

bool HardwareDevices::setUIDReadable(const std::string& uid, bool readable) {
    return apply(uid, [&](HardwareDevice& d) { d.setUIDReadable(readable); });
}

bool HardwareDevices::setNameReadable(const std::string& uid, bool readable) {
    return apply(uid, [&](HardwareDevice& d) { d.setNameReadable(readable); });
}

std::optional<Level> HardwareDevices::outputLevel(const std::string& uid) {
    auto d = device(uid);
    if (!d)
        return std::nullopt;
    return d->takeOutputLevel();
}

bool HardwareDevices::delayNextCycle(const std::string& uid, uint64_t nanos) {
    // The delay is given in nanoseconds but the device takes host ticks.
    return apply(uid, [&](HardwareDevice& d) { d.delayNextCycle(AudioConvertNanosToHostTime(nanos)); });
}

bool HardwareDevices::skipCycles(const std::string& uid, UInt32 count) {
    return apply(uid, [&](HardwareDevice& d) { d.skipCycles(count); });
}

bool HardwareDevices::jumpSampleTime(const std::string& uid, int64_t frames) {
    return apply(uid, [&](HardwareDevice& d) { d.jumpSampleTime(frames); });
}

bool HardwareDevices::setBufferFrames(const std::string& uid, UInt32 frames) {
    auto d = device(uid);
    // False either for an unknown UID or when the device refuses the size.
    return d && d->setBufferFrames(frames);
}

void HardwareDevices::restartFaultSchedules() {
    // One timestamp for all devices keeps their schedules aligned to the same origin.
    const uint64_t now = AudioGetCurrentHostTime();
    for (const auto& d : all())
        d->scheduleFaults(d->config().cycleFaults, now);
}

} // namespace host

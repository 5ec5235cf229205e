/*
 * Keeps the objects in a map by ID, an ordered list of published device IDs with an owner map for
 * the private ones, and the two default IDs, all under one mutex. Publishing, withdrawing and
 * changing defaults update that state under the lock, then release it before notify() tells
 * listeners and the observer. Removing an object first withdraws it, so defaults move away, then
 * halts its I/O outside the lock. Queries filter the published IDs by owner and cast objects to
 * IODevice where a device is needed.
 */
#include "AudioObjects.h"

#include <algorithm>
#include <unistd.h>

namespace host {
namespace {

const AudioObjectPropertyAddress devicesAddress{
    kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

AudioObjectPropertyAddress defaultAddress(bool input) {
    return {input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
            kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

} // namespace

AudioObjectID AudioObjects::newObjectID() {
    std::lock_guard lock(mutex_);
    // IDs start at 2 and only count up, so none is handed out twice.
    return nextID_++;
}

void AudioObjects::addObject(std::shared_ptr<HalObject> object) {
    std::lock_guard lock(mutex_);
    objects_[object->id()] = std::move(object);
    ++generation_;
}

void AudioObjects::publishDevice(std::shared_ptr<IODevice> device, pid_t owner) {
    const AudioObjectID id = device->id();
    {
        std::lock_guard lock(mutex_);
        objects_[id] = std::move(device);
        ++generation_;
        // Publishing an ID again keeps its first place in the list; owner 0 leaves any earlier
        // owner entry in place.
        if (std::find(published_.begin(), published_.end(), id) == published_.end())
            published_.push_back(id);
        if (owner != 0)
            owners_[id] = owner;
    }
    // Listeners hear of the device list only after the lock is released.
    notify(kAudioObjectSystemObject, {devicesAddress});
}

void AudioObjects::withdrawDevice(AudioObjectID id) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(published_.begin(), published_.end(), id);
        // An ID that is not published changes nothing and sends no notification.
        if (it == published_.end())
            return;
        published_.erase(it);
        owners_.erase(id);
    }
    notify(kAudioObjectSystemObject, {devicesAddress});
    // By now the ID is gone from published_, so the replacement default cannot be the withdrawn
    // device itself.
    moveDefaultsAwayFrom(id);
}

void AudioObjects::removeObject(AudioObjectID id) {
    // Withdrawing first makes the defaults move before the object disappears; it does nothing for
    // an unpublished ID.
    withdrawDevice(id);
    std::shared_ptr<HalObject> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(id);
        if (it == objects_.end())
            return;
        removed = std::move(it->second);
        objects_.erase(it);
        ++generation_;
    }
    // The shared_ptr taken out of the map keeps the device alive while haltIO() runs outside the
    // lock.
    if (auto io = std::dynamic_pointer_cast<IODevice>(removed))
        io->haltIO();
}

std::shared_ptr<HalObject> AudioObjects::object(AudioObjectID id) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<IODevice> AudioObjects::ioDevice(AudioObjectID id) const {
    return std::dynamic_pointer_cast<IODevice>(object(id));
}

std::vector<AudioObjectID> AudioObjects::deviceIDs(pid_t viewer) const {
    std::lock_guard lock(mutex_);
    std::vector<AudioObjectID> ids;
    for (AudioObjectID id : published_) {
        auto owner = owners_.find(id);
        // A viewer sees every public device plus the private ones it owns.
        if (owner == owners_.end() || owner->second == viewer)
            ids.push_back(id);
    }
    return ids;
}

std::vector<AudioObjectID> AudioObjects::deviceIDs() const {
    return deviceIDs(getpid());
}

AudioObjectID AudioObjects::deviceID(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    for (AudioObjectID id : published_) {
        auto it = objects_.find(id);
        // Only published devices are searched, so an unpublished object with the same UID gives 0.
        auto device = it == objects_.end() ? nullptr : std::dynamic_pointer_cast<IODevice>(it->second);
        if (device && device->uid() == uid)
            return id;
    }
    return 0;
}

std::vector<std::shared_ptr<IODevice>> AudioObjects::allIODevices() const {
    std::vector<std::shared_ptr<IODevice>> devices;
    std::lock_guard lock(mutex_);
    for (const auto& [id, object] : objects_)
        if (auto io = std::dynamic_pointer_cast<IODevice>(object))
            devices.push_back(std::move(io));
    return devices;
}

std::vector<std::shared_ptr<HalObject>> AudioObjects::allObjects() const {
    std::vector<std::shared_ptr<HalObject>> all;
    std::lock_guard lock(mutex_);
    for (const auto& [id, object] : objects_)
        all.push_back(object);
    return all;
}

AudioObjectID AudioObjects::defaultDevice(bool input) const {
    std::lock_guard lock(mutex_);
    return input ? defaultInput_ : defaultOutput_;
}

OSStatus AudioObjects::setDefaultDeviceID(bool input, AudioObjectID id) {
    // The device is looked up before taking the lock, because ioDevice() takes the same mutex.
    auto device = ioDevice(id);
    {
        std::lock_guard lock(mutex_);
        if (std::find(published_.begin(), published_.end(), id) == published_.end())
            return kAudioHardwareBadObjectError;
        if (owners_.count(id))
            return kAudioHardwareIllegalOperationError; // a private device serves its owner alone
    }
    // A device without channels in this direction cannot become its default.
    if (!device || device->layout().channels(input) == 0)
        return kAudioHardwareIllegalOperationError;
    {
        std::lock_guard lock(mutex_);
        AudioObjectID& current = input ? defaultInput_ : defaultOutput_;
        // Setting the current default again succeeds without notifying anyone.
        if (current == id)
            return kAudioHardwareNoError;
        current = id;
    }
    notify(kAudioObjectSystemObject, {defaultAddress(input)});
    return kAudioHardwareNoError;
}

AudioObjectID AudioObjects::firstDevice(bool input) const {
    std::vector<AudioObjectID> candidates;
    {
        std::lock_guard lock(mutex_);
        for (AudioObjectID id : published_)
            if (!owners_.count(id))
                candidates.push_back(id);
    }
    // Layouts are read after the lock is released; the first public device in published order with
    // channels wins, or 0 if none has any.
    for (AudioObjectID d : candidates) {
        auto device = ioDevice(d);
        if (device && device->layout().channels(input) > 0)
            return d;
    }
    return 0;
}

bool AudioObjects::setDefaultDevice(bool input, const std::string& uid) {
    const AudioObjectID id = deviceID(uid);
    return id != 0 && setDefaultDeviceID(input, id) == kAudioHardwareNoError;
}

void AudioObjects::chooseDefaults(const std::string& inputUID, const std::string& outputUID) {
    auto pick = [this](const std::string& uid, bool input) {
        const AudioObjectID id = uid.empty() ? 0 : deviceID(uid);
        // An empty or unknown UID, or a device lacking this direction, falls back to
        // firstDevice().
        if (id != 0 && ioDevice(id)->layout().channels(input) > 0)
            return id;
        return firstDevice(input);
    };
    const AudioObjectID in = pick(inputUID, true);
    const AudioObjectID out = pick(outputUID, false);
    // Both defaults are set together under the lock and nobody is notified.
    std::lock_guard lock(mutex_);
    defaultInput_ = in;
    defaultOutput_ = out;
}

void AudioObjects::moveDefaultsAwayFrom(AudioObjectID id) {
    for (bool input : {true, false}) {
        // The replacement is found before the lock is taken, since firstDevice() locks the mutex
        // itself.
        const AudioObjectID replacement = firstDevice(input);
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            AudioObjectID& current = input ? defaultInput_ : defaultOutput_;
            if (current == id) {
                current = replacement;
                changed = true;
            }
        }
        if (changed)
            notify(kAudioObjectSystemObject, {defaultAddress(input)});
    }
}

void AudioObjects::notify(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
    // The observer is copied under the lock and called outside it, after the listeners, so it may
    // call back into this object.
    listeners_.notify(object, addresses);
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer)
        observer(object, addresses);
}

void AudioObjects::setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

} // namespace host

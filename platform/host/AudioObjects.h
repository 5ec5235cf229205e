// The audio server's object model: object IDs, the objects by ID, the published device list, the
// default devices, and the listeners that hear of changes. The host owns one; the objects below it
// (hardware, plug-ins, processes, taps) add, publish and remove their objects here and tell the
// listeners through it, without reaching into the rest of the host.
//
// Threads: every call is thread-safe. The lists are guarded by one mutex that is never held while
// calling out (listeners, observers, devices).
#pragma once

#include "IODevice.h"
#include "ListenerRegistry.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

class AudioObjects : public std::enable_shared_from_this<AudioObjects> {
public:
    // Hears every property change after the listeners are told (the process model follows devices).
    using Observer =
        std::function<void(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses)>;

    AudioObjects() = default;
    AudioObjects(const AudioObjects&) = delete;
    AudioObjects& operator=(const AudioObjects&) = delete;

    AudioObjectID newObjectID();
    // Adds an object to the object model; a device is also published in the device list, to every
    // process or, a private device, only to the process `owner` that made it. A private device is never
    // a default device.
    void addObject(std::shared_ptr<HalObject> object);
    void publishDevice(std::shared_ptr<IODevice> device, pid_t owner = 0);
    // Takes a device out of the device list (the object stays addressable until removed); a default
    // that pointed at it moves to the first remaining device of that direction.
    void withdrawDevice(AudioObjectID id);
    void removeObject(AudioObjectID id);

    std::shared_ptr<HalObject> object(AudioObjectID id) const;
    std::shared_ptr<IODevice> ioDevice(AudioObjectID id) const;
    // The published devices that a process sees, in order. Every HAL call of this simulation comes from
    // the process that runs the host, so that is the process whose list the HAL answers.
    std::vector<AudioObjectID> deviceIDs(pid_t viewer) const;
    std::vector<AudioObjectID> deviceIDs() const;
    AudioObjectID deviceID(const std::string& uid) const; // a published device with this UID, or 0
    // Every device object, published or not (an unplugged or detached device still holds procedures).
    std::vector<std::shared_ptr<IODevice>> allIODevices() const;
    // Changes whenever objects come or go.
    uint64_t generation() const { return generation_.load(); }

    AudioObjectID defaultDevice(bool input) const;
    OSStatus setDefaultDeviceID(bool input, AudioObjectID device);
    // The published device with this UID becomes the default of that direction (listeners are told).
    // False for an unknown UID or a device that cannot be that default.
    bool setDefaultDevice(bool input, const std::string& uid);
    // The defaults of a new world: the device with this UID when it has that direction, else the first
    // device that has it. Listeners are not told.
    void chooseDefaults(const std::string& inputUID, const std::string& outputUID);

    // Tells the listeners of `object` that these properties changed, then the observer.
    void notify(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);
    void setObserver(Observer observer);
    ListenerRegistry& listeners() { return listeners_; }
    // Every object, for the host's shutdown.
    std::vector<std::shared_ptr<HalObject>> allObjects() const;

private:
    void moveDefaultsAwayFrom(AudioObjectID id);
    AudioObjectID firstDevice(bool input) const;

    ListenerRegistry listeners_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::map<AudioObjectID, std::shared_ptr<HalObject>> objects_;
    std::vector<AudioObjectID> published_;
    std::map<AudioObjectID, pid_t> owners_; // the private devices among them
    AudioObjectID defaultInput_ = 0;
    AudioObjectID defaultOutput_ = 0;
    AudioObjectID nextID_ = 2;
    Observer observer_;
    std::atomic<uint64_t> generation_{0};
};

} // namespace host

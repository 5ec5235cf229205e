// The hardware devices of the world, by UID, and the controls that tests and demos use on them: plug
// and unplug, rate and drift, readable UID and name, output level. A replugged device is a new object
// with a new ID; the old one stays in the object model and answers "not alive".
//
// Threads: every call is thread-safe; the UID map has its own mutex, never held while calling out.
#pragma once

#include "AudioObjects.h"
#include "HardwareDevice.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

class HardwareDevices {
public:
    explicit HardwareDevices(AudioObjects& objects)
        : objects_(objects) {}
    HardwareDevices(const HardwareDevices&) = delete;
    HardwareDevices& operator=(const HardwareDevices&) = delete;

    // Makes the world's devices and publishes the plugged ones, in order. Throws std::runtime_error
    // when a device cannot be made.
    void build(const std::vector<DeviceConfig>& configs);
    // The current object with this UID (plugged or not), or null.
    std::shared_ptr<HardwareDevice> device(const std::string& uid) const;
    std::vector<std::shared_ptr<HardwareDevice>> all() const;

    // The controls answer false for an unknown UID or no change.
    // Unplugging stops the device's I/O, clears its alive flag and takes it out of the device list;
    // a default that pointed at it moves to the first remaining device of that direction. Replugging
    // publishes it again as a new object with a new ID.
    bool unplug(const std::string& uid);
    bool replug(const std::string& uid);
    bool setNominalRate(const std::string& uid, double rate);
    bool setDriftPpm(const std::string& uid, double ppm);
    bool setUIDReadable(const std::string& uid, bool readable);
    bool setNameReadable(const std::string& uid, bool readable);
    // The output's level since the last call; none for an unknown UID.
    std::optional<Level> outputLevel(const std::string& uid);
    // Faults of the device's I/O cycle, from its next cycle on: the cycle runs late by `nanos` (its
    // sample and host times stay), `count` cycles are missed (no client runs, their input is lost, the
    // device plays silence), the sample time jumps by `frames` while host time goes on, or the I/O
    // buffer changes size (16 to 8192 frames; listeners of 'fsiz' are told). False for an unknown UID
    // or a refused size. The world can schedule the same faults (DeviceConfig::cycleFaults).
    bool delayNextCycle(const std::string& uid, uint64_t nanos);
    bool skipCycles(const std::string& uid, UInt32 count);
    bool jumpSampleTime(const std::string& uid, int64_t frames);
    bool setBufferFrames(const std::string& uid, UInt32 frames);
    // The world's scheduled cycle faults count from now (the host switched clocks).
    void restartFaultSchedules();

private:
    std::shared_ptr<HardwareDevice> makeDevice(const DeviceConfig& config);
    // Applies `action` to the device with this UID; false when there is none.
    template <typename Action>
    bool apply(const std::string& uid, Action action);

    AudioObjects& objects_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<HardwareDevice>> byUID_; // guarded by mutex_: the latest objects
};

} // namespace host

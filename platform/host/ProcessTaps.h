// Process taps and the aggregate devices that carry them: the tapping calls of the HAL, which
// processes each tap captures as processes come and go, the muting of what a running tap captures,
// and aggregate devices following their main subdevices.
//
// Threads: the process model calls the changing operations under its control lock; the maps have
// their own mutex, which is never held while calling out. I/O-state changes may come from any thread.
#pragma once

#include "AggregateDevice.h"
#include "AudioObjects.h"
#include "Permissions.h"
#include "ProcessList.h"
#include "TapObject.h"

#include <CoreAudio/AudioHardwareTapping.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

class ProcessTaps {
public:
    ProcessTaps(AudioObjects& objects, const ProcessList& processes, std::shared_ptr<Permissions> permissions)
        : objects_(objects)
        , processes_(processes)
        , permissions_(std::move(permissions)) {}
    ProcessTaps(const ProcessTaps&) = delete;
    ProcessTaps& operator=(const ProcessTaps&) = delete;

    OSStatus createProcessTap(const CATapDescription& description, AudioObjectID* outTapID);
    OSStatus destroyProcessTap(AudioObjectID tap);
    OSStatus createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID);
    OSStatus destroyAggregateDevice(AudioObjectID device);

    // The processes changed: every tap captures what its description selects now.
    void update();
    // A device started or stopped I/O: taps that mute what they capture do so while they run.
    void ioStateChanged();
    // A device's nominal rate or buffer size changed: aggregates whose main subdevice it is follow it.
    void followMainSubdevice(AudioObjectID device);
    // Changes an aggregate device's nominal rate (listeners are told), as when its main subdevice changes.
    bool setAggregateRate(AudioObjectID aggregate, double rate);

    std::size_t tapCount() const;
    std::size_t aggregateCount() const;
    std::vector<AudioObjectID> aggregateIDs() const;

private:
    AudioObjects& objects_;
    const ProcessList& processes_;
    const std::shared_ptr<Permissions> permissions_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::map<AudioObjectID, std::shared_ptr<TapObject>> taps_;
    std::map<AudioObjectID, std::shared_ptr<AggregateDevice>> aggregates_;
};

} // namespace host

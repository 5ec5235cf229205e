// What a capture and a playback do alike with their HAL output unit: find and create it, set its
// properties with the open step's message, read the hardware format of one side, describe the client
// format, size the ring, and tear the unit down. Every failure throws CaptureError with the caller's
// message and the failing call's status.
#pragma once

#include "CaptureError.h"

#include <AudioToolbox/AudioToolbox.h>

#include <cstdint>
#include <string>

namespace audiocore::HalUnit {

// A new instance of the HAL output unit. Throws `unavailable` (no status) when the component is
// missing, `cannotCreate` when the instance cannot be made (with the status, or without one for a null
// instance).
AudioUnit create(const std::string& unavailable, const std::string& cannotCreate);

template <typename T>
void set(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
         const T& value, const std::string& message) {
    const OSStatus status = AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value);
    if (status != noErr)
        throw CaptureError(message, status);
}

// The device side's stream format of (scope, element). Throws "Could not read the format of <name>"
// when the read fails and `noFormat` (no status) when it reports no rate or no channels.
AudioStreamBasicDescription deviceFormat(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element,
                                         const std::string& name, const std::string& noFormat);

// Packed, non-interleaved 32-bit float at the device's rate and channel count: what the engine's rings
// exchange with the unit.
AudioStreamBasicDescription clientFormat(double sampleRate, UInt32 channels);

// `seconds` of frames at `sampleRate`, rounded half away from zero; a rate too large to count in frames
// asks for a ring that cannot be had, which the ring's creation refuses.
uint64_t ringFrames(double seconds, double sampleRate);

// Initializes the unit; throws "Could not start <name>" with the status.
void initialize(AudioUnit unit, const std::string& name);

// Stops, uninitializes and disposes the unit. True when the unit's callback can no longer run (the stop
// or the dispose succeeded); should both fail, the caller must not free what the callback touches.
bool dispose(AudioUnit unit);

// Disposes a half-configured unit, then destroys its ring, when an open step throws; release() hands
// both over once the open succeeded. The unit goes first, so its callback can no longer reach the ring.
template <typename Ring, void (*destroyRing)(Ring*)>
class OpenGuard {
public:
    explicit OpenGuard(AudioUnit unit)
        : unit_(unit) {}
    ~OpenGuard() {
        if (unit_)
            AudioComponentInstanceDispose(unit_);
        if (ring_)
            destroyRing(ring_);
    }
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;

    void adoptRing(Ring* ring) { ring_ = ring; }
    void release() {
        unit_ = nullptr;
        ring_ = nullptr;
    }

private:
    AudioUnit unit_;
    Ring* ring_ = nullptr;
};

} // namespace audiocore::HalUnit

// What a capture and a playback do alike with their HAL output unit: find and create it, set its
// properties with the open step's message, read the hardware format of one side, describe the client
// format, size the ring, open the whole on one side, and tear the unit down. Every failure throws
// CaptureError with the caller's message and the failing call's status.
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

// The side of the unit that a capture or a playback uses: the device's input (element 1) or its output
// (element 0), what the messages call the stream, and how the callback on its ring is installed.
struct Side {
    AudioUnitScope scope; // the device's side of the element; the client's side is the other scope
    AudioUnitElement element;
    const char* stream; // "capture" or "playback"
    AudioUnitPropertyID callbackProperty;
    AudioUnitScope callbackScope;
    AURenderCallback callback;
};

// A unit opened on one side, with its ring, and the hardware's rate and channel count.
template <typename Ring>
struct Opened {
    AudioUnit unit;
    Ring* core;
    double sampleRate;
    int channels;
};

// Enables I/O on `side` alone, points the unit at the device and sets the client format to the
// hardware's rate and channel count, which it returns. Throws with each step's message.
AudioStreamBasicDescription configure(AudioUnit unit, const Side& side, AudioObjectID device,
                                      const std::string& name);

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

// Opens a unit on `side` of a device: creates and configures it, makes its ring with
// `makeRing(unit, hardwareFormat)` (null when memory runs out), installs the callback on the ring and
// initializes the unit. Throws CaptureError, leaving nothing behind.
template <typename Ring, void (*destroyRing)(Ring*), typename MakeRing>
Opened<Ring> open(const Side& side, AudioObjectID device, const std::string& name, MakeRing makeRing) {
    const std::string direction = side.scope == kAudioUnitScope_Input ? "input" : "output";
    AudioUnit unit = create("The macOS audio " + direction + " unit is not available",
                            "Could not create the " + direction + " unit");
    OpenGuard<Ring, destroyRing> guard(unit);
    const AudioStreamBasicDescription hardware = configure(unit, side, device, name);
    Ring* core = makeRing(unit, hardware);
    if (!core)
        throw CaptureError("Not enough memory for the " + std::string(side.stream) + " buffers");
    guard.adoptRing(core);
    set(unit, side.callbackProperty, side.callbackScope, 0, AURenderCallbackStruct{side.callback, core},
        "Could not install the " + std::string(side.stream) + " callback");
    initialize(unit, name);
    guard.release();
    return {unit, core, hardware.mSampleRate, static_cast<int>(hardware.mChannelsPerFrame)};
}

} // namespace audiocore::HalUnit

// Records from one input device: a HAL output unit configured for input only, whose input callback
// renders each block into a capture ring; the mixer thread drains the ring with read() (see
// CaptureRingInput). Samples are interleaved 32-bit floats at the device's own rate and channel count.
//
// Threads: the engine opens, starts, reads and closes a capture under its engine lock; only the input
// callback runs concurrently, on the device's real-time thread, and touches nothing but the ring.
#pragma once

#include "AudioInputDevice.h"
#include "CaptureError.h"
#include "CaptureRingInput.h"
#include "HalUnit.h"

#include <AudioToolbox/AudioToolbox.h>

namespace audiocore {

class InputCapture final : public CaptureRingInput {
public:
    // Opens the unit and the ring; nothing runs yet. Throws CaptureError, leaving nothing behind.
    explicit InputCapture(const AudioInputDevice& device);
    ~InputCapture() override;

    // sampleRate() and channels() are the device's input format, as its hardware reported it when opened.
    // Starts the unit. Throws CaptureError ("The capture was closed" after close()).
    void start() override;
    // Stops the unit and releases it, then frees the ring. Safe to call more than once.
    void close() override;

    const AudioInputDevice& device() const { return device_; }

private:
    using Opened = HalUnit::Opened<cc_capture>;
    static Opened open(const AudioInputDevice& device);
    explicit InputCapture(const AudioInputDevice& device, Opened opened);

    const AudioInputDevice device_;
    AudioUnit unit_;
};

} // namespace audiocore

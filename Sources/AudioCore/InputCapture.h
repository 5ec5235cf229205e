// Records from one input device: a HAL output unit configured for input only, whose input callback
// renders each block into a capture ring; the mixer thread drains the ring with read(). Samples are
// interleaved 32-bit floats at the device's own rate and channel count.
//
// Threads: the engine opens, starts, reads and closes a capture under its engine lock; only the input
// callback runs concurrently, on the device's real-time thread, and touches nothing but the ring.
#pragma once

#include "AudioInputDevice.h"
#include "CaptureError.h"
#include "HalUnit.h"
#include "MixInput.h"

#include <AudioToolbox/AudioToolbox.h>

#include <capture_core.h>

namespace audiocore {

class InputCapture final : public MixInput {
public:
    // Opens the unit and the ring; nothing runs yet. Throws CaptureError, leaving nothing behind.
    explicit InputCapture(const AudioInputDevice& device);
    ~InputCapture() override;

    // The device's input rate and channel count, as its hardware format reported them when opened.
    double sampleRate() const override { return sampleRate_; }
    int channels() const override { return channels_; }
    // Starts the unit. Throws CaptureError ("The capture was closed" after close()).
    void start() override;
    // Copies up to maxFrames queued frames; 0 when nothing waits, for maxFrames ≤ 0 and after close().
    int read(float* into, int maxFrames) override;
    // The frames queued in the ring, which keeps them until they are read; 0 after close().
    int64_t waitingFrames() const override;
    // Stops the unit and releases it, then frees the ring. Safe to call more than once.
    void close() override;

    const AudioInputDevice& device() const { return device_; }

private:
    using Opened = HalUnit::Opened<cc_capture>;
    static Opened open(const AudioInputDevice& device);
    explicit InputCapture(const AudioInputDevice& device, Opened opened);

    const AudioInputDevice device_;
    const double sampleRate_;
    const int channels_;
    AudioUnit unit_;
    cc_capture* core_;
};

} // namespace audiocore

// Plays to one output device: a HAL output unit configured for output only, whose render callback
// pulls from a playback ring that the mixer thread fills with write(). Samples are interleaved 32-bit
// floats at the device's own rate and channel count.
//
// Threads: the engine opens, starts, writes and closes a playback under its engine lock; only the
// render callback runs concurrently, on the device's real-time thread, and touches nothing but the ring.
#pragma once

#include "AudioOutputDevice.h"
#include "CaptureError.h"
#include "HalUnit.h"
#include "MixPlayback.h"

#include <AudioToolbox/AudioToolbox.h>

#include <playback_core.h>

#include <cstdint>

namespace audiocore {

class OutputPlayback {
public:
    // Opens the unit and the ring; nothing plays yet. Throws CaptureError, leaving nothing behind.
    explicit OutputPlayback(const AudioOutputDevice& device);
    ~OutputPlayback();
    OutputPlayback(const OutputPlayback&) = delete;
    OutputPlayback& operator=(const OutputPlayback&) = delete;

    // The device's output rate and channel count, as its hardware format reported them when opened.
    double sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    const AudioOutputDevice& device() const { return device_; }

    // Starts the unit. Throws CaptureError ("The playback was closed" after close()).
    void start();
    // Queues as many of `frames` interleaved frames as there is room for and returns that count; 0 for
    // frames ≤ 0 and after close().
    int write(const float* samples, int frames);
    // The ring's free room for frames made in place, and the queueing of the first `frames` made there;
    // no room in place and 0 queued after close().
    PlaybackRoom room();
    int commit(int frames);
    // Frames waiting to be played; 0 after close().
    int64_t queuedFrames() const;
    // Render calls that found the ring short; 0 after close().
    uint64_t underruns() const;
    // Stops the unit and releases it, then frees the ring. Safe to call more than once.
    void close();

private:
    using Opened = HalUnit::Opened<cc_playback>;
    static Opened open(const AudioOutputDevice& device);
    OutputPlayback(const AudioOutputDevice& device, Opened opened);

    const AudioOutputDevice device_;
    const double sampleRate_;
    const int channels_;
    AudioUnit unit_;
    cc_playback* core_;
};

} // namespace audiocore

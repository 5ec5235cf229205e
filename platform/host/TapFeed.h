// What the processes that a tap captures rendered into one device, as a stereo mixdown kept for the
// last 65,536 frames of that device's sample times, and read back at any position of that timeline:
// the tap's aggregate device reads it on its own clock, interpolating between frames where the two
// clocks differ. Sample times that nothing rendered read as silence, as do times older than the
// window or not yet written.
//
// Threads: not thread-safe; the tap guards its feeds.
#pragma once

#include "RenderedOutput.h"

#include <cstdint>
#include <vector>

namespace host {

class TapFeed {
public:
    static constexpr int64_t capacity = 65536; // frames
    static constexpr UInt32 channels = 2;

    TapFeed();

    // Adds one procedure's output, mixed down to stereo (a mono device feeds both sides; a device of
    // more channels feeds its first two). Several procedures of one cycle add up.
    void add(const RenderedOutput& output);

    // The device's sample time at a host time, on its clock as the latest output described it.
    double sampleTimeAt(uint64_t hostTime) const;
    double ticksPerFrame() const { return ticksPerFrame_; }
    // Frames of the device's latest cycle: what a reader stays behind, so that it never reads a cycle
    // that is still being rendered.
    UInt32 cycleFrames() const { return cycleFrames_; }

    // Adds into `out` (interleaved stereo) `frames` frames taken at positions `position`,
    // position + step, … of the device's sample times.
    void mixInto(float* out, UInt32 frames, double position, double step) const;

private:
    float sample(int64_t sampleTime, UInt32 channel) const;
    void clear(int64_t from, int64_t to);

    std::vector<float> ring_; // frame t at (t mod capacity)
    int64_t writeEnd_ = 0;    // one past the latest sample time written
    bool started_ = false;
    uint64_t epoch_ = 0;
    double anchorSample_ = 0;
    uint64_t anchorHost_ = 0;
    double ticksPerFrame_ = 1;
    UInt32 cycleFrames_ = 0;
};

} // namespace host

// What the mix needs of a device output's playback: its format and its ring. The engine holds device
// playbacks through this seam so that benchmarks and tests can give an output a bare playback ring
// without a device; in the application every MixPlayback wraps an OutputPlayback.
#pragma once

#include <cstdint>

namespace audiocore {

class OutputPlayback;

// Free room in a playback's ring for frames made in place: at most two runs of interleaved frames in ring
// order. `inPlace` is false for a playback that takes its frames only through write().
struct PlaybackRoom {
    bool inPlace = false;
    float* first = nullptr;
    int firstFrames = 0;
    float* second = nullptr;
    int secondFrames = 0;
};

class MixPlayback {
public:
    MixPlayback() = default;
    MixPlayback(const MixPlayback&) = delete;
    MixPlayback& operator=(const MixPlayback&) = delete;
    virtual ~MixPlayback();

    virtual double sampleRate() const = 0;
    virtual int channels() const = 0;
    // Queues up to `frames` interleaved frames; returns how many fitted.
    virtual int write(const float* samples, int frames) = 0;
    // The ring's free room, valid until the next call that changes the playback; commit(k) then queues
    // the first k frames made there and returns how many it queued. A playback without a ring it can
    // lend keeps these as they are: no room in place, nothing committed.
    virtual PlaybackRoom room() { return {}; }
    virtual int commit(int /*frames*/) { return 0; }
    // Frames waiting in the ring; 0 without a ring.
    virtual uint64_t queuedFrames() const = 0;
    virtual uint64_t underruns() const = 0;
    // Stops and releases; safe to call more than once.
    virtual void close() = 0;
    // The device playback behind this, or null for a bare ring.
    virtual OutputPlayback* devicePlayback() { return nullptr; }
};

} // namespace audiocore

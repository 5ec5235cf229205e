// What a device's input capture and a process tap's capture share: an input whose frames arrive on a
// real-time thread into a capture ring, and wait there until the mixer thread reads them. The ring's
// producer belongs to the subclass; this class reads the ring and frees it once the producer has stopped.
//
// Threads: the engine reads and closes the input under its engine lock; only the producer runs
// concurrently, on its real-time thread, and touches nothing but the ring.
#pragma once

#include "MixInput.h"

#include <capture_core.h>

namespace audiocore {

class CaptureRingInput : public MixInput {
public:
    // The rate and channel count that the ring's frames have; constant for the input's life.
    double sampleRate() const override { return sampleRate_; }
    int channels() const override { return channels_; }
    // Copies up to maxFrames queued frames; 0 when nothing waits, for maxFrames ≤ 0 and after close().
    int read(float* into, int maxFrames) override;
    // The frames queued in the ring, which keeps them until they are read; 0 after close().
    int64_t waitingFrames() const override;
    // Throws away up to `frames` of the oldest queued frames, freeing their room in the ring; 0 after
    // close().
    int64_t dropOldest(int64_t frames) override;

protected:
    // Takes over `ring`, whose frames have `sampleRate` and `channels`.
    CaptureRingInput(cc_capture* ring, double sampleRate, int channels);
    // Lets go of the ring as the subclass closes: it is freed when its producer has stopped
    // (`producerStopped`), and otherwise leaked, as the producer may still write into it.
    void releaseRing(bool producerStopped);

private:
    const double sampleRate_;
    const int channels_;
    cc_capture* ring_;
};

} // namespace audiocore

/*
 * Reads a capture ring for the mixer and frees it only when told that its producer has stopped.
 * Every reader checks ring_ first, and releaseRing() sets it to null, so reads after closing
 * return 0.
 */
#include "CaptureRingInput.h"

namespace audiocore {

CaptureRingInput::CaptureRingInput(cc_capture* ring, double sampleRate, int channels)
    : sampleRate_(sampleRate)
    , channels_(channels)
    , ring_(ring) {}

int CaptureRingInput::read(float* into, int maxFrames) {
    if (!ring_ || !into || maxFrames <= 0)
        return 0;
    // maxFrames is known to be positive here, so the cast to unsigned cannot wrap.
    return static_cast<int>(cc_ring_read(ring_, into, static_cast<uint64_t>(maxFrames)));
}

int64_t CaptureRingInput::waitingFrames() const {
    return ring_ ? static_cast<int64_t>(cc_ring_queued(ring_)) : 0;
}

int64_t CaptureRingInput::dropOldest(int64_t frames) {
    if (!ring_ || frames <= 0)
        return 0;
    return static_cast<int64_t>(cc_ring_skip(ring_, static_cast<uint64_t>(frames)));
}

void CaptureRingInput::releaseRing(bool producerStopped) {
    if (ring_ && producerStopped)
        cc_capture_destroy(ring_);
    ring_ = nullptr;
}

} // namespace audiocore

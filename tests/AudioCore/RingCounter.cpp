/*
 * Stands between the engine and the real cc_ create and destroy functions: each wrapper records
 * what was asked, may refuse once, then forwards to the matching __real_ function. All state lives
 * in atomics, so engine threads and the test thread can touch it without a lock. A failure request
 * is taken back with exchange, so it affects only the next creation of that kind, and a later one
 * goes through.
 */
#include "RingCounter.h"

#include <capture_core.h>
#include <playback_core.h>

#include <atomic>

namespace {

std::atomic<int> captures{0};
std::atomic<int> playbacks{0};
std::atomic<uint64_t> captureCapacity{0};
std::atomic<uint64_t> playbackCapacity{0};
std::atomic<bool> failCapture{false};
std::atomic<bool> failPlayback{false};

} // namespace

extern "C" {

cc_capture* __real_cc_capture_create(uint32_t channels, uint32_t max_frames, uint64_t capacity);
void __real_cc_capture_destroy(cc_capture* capture);
cc_playback* __real_cc_playback_create(uint32_t channels, uint64_t capacity);
void __real_cc_playback_destroy(cc_playback* playback);

cc_capture* __wrap_cc_capture_create(uint32_t channels, uint32_t max_frames, uint64_t capacity) {
    // Stored before the failure check, so a refused creation still reports the capacity it asked
    // for.
    captureCapacity = capacity;
    if (failCapture.exchange(false))
        return nullptr;
    cc_capture* capture = __real_cc_capture_create(channels, max_frames, capacity);
    if (capture)
        ++captures;
    return capture;
}

void __wrap_cc_capture_destroy(cc_capture* capture) {
    // A null destroy is forwarded but not counted, which keeps the count in step with the
    // creations that returned non-null.
    if (capture)
        --captures;
    __real_cc_capture_destroy(capture);
}

cc_playback* __wrap_cc_playback_create(uint32_t channels, uint64_t capacity) {
    playbackCapacity = capacity;
    if (failPlayback.exchange(false))
        return nullptr;
    cc_playback* playback = __real_cc_playback_create(channels, capacity);
    if (playback)
        ++playbacks;
    return playback;
}

void __wrap_cc_playback_destroy(cc_playback* playback) {
    if (playback)
        --playbacks;
    __real_cc_playback_destroy(playback);
}

} // extern "C"

namespace ringcount {

int liveCaptureRings() {
    return captures;
}
int livePlaybackRings() {
    return playbacks;
}
uint64_t lastCaptureCapacity() {
    return captureCapacity;
}
uint64_t lastPlaybackCapacity() {
    return playbackCapacity;
}
void failNextCaptureCreate() {
    failCapture = true;
}
void failNextPlaybackCreate() {
    failPlayback = true;
}

} // namespace ringcount

/*
 * Loops the mixed output of a device back to client input through a ring of interleaved Float32
 * frames, which is indexed by sample time modulo ringFrames. Output writes store each block at its
 * sample time and move writeEnd_, which is one past the latest stored frame. Reads copy only the
 * frames that are still in the ring and below writeEnd_, and return silence for everything else.
 * OnStartIO clears the ring so that a new I/O session starts empty.
 */
#include "LoopbackHandler.h"

#include <algorithm>
#include <cstring>

namespace tolvi_bridge {

namespace {

constexpr size_t ringSamples = static_cast<size_t>(LoopbackHandler::ringFrames) * LoopbackHandler::channels;
// Sample times beyond this are refused rather than risk overflow in `t + frames`; a device at 768 kHz
// would need 190,000 years to get there.
constexpr Float64 largestFrame = 4611686018427387904.0; // 2^62

// Callers pass only non-negative times, so the modulo never yields a negative index.
size_t ringSample(SInt64 sampleTime) TOLVI_NONBLOCKING {
    return static_cast<size_t>(sampleTime % LoopbackHandler::ringFrames) * LoopbackHandler::channels;
}

} // namespace

LoopbackHandler::LoopbackHandler()
    : ring_(new Float32[ringSamples]()) {}

LoopbackHandler::~LoopbackHandler() = default;

bool LoopbackHandler::frameOf(Float64 sampleTime, SInt64& frame) {
    // A NaN fails both comparisons and is refused. Any time that is accepted is truncated toward
    // zero.
    if (!(sampleTime > -largestFrame && sampleTime < largestFrame))
        return false;
    frame = static_cast<SInt64>(sampleTime);
    return true;
}

OSStatus LoopbackHandler::OnStartIO() {
    std::memset(ring_.get(), 0, ringSamples * sizeof(Float32));
    writeEnd_ = 0;
    return noErr;
}

void LoopbackHandler::OnWriteMixedOutput(const aspl::Stream&, Float64, Float64 timestamp, const void* bytes,
                                         UInt32 bytesCount) {
    SInt64 t = 0;
    // Negative times are ignored, and so are blocks shorter than one frame.
    if (bytesCount < bytesPerFrame || !bytes || !frameOf(timestamp, t) || t < 0)
        return;
    // Bytes beyond the last whole frame are dropped.
    const SInt64 frames = bytesCount / bytesPerFrame;
    const auto* source = static_cast<const Float32*>(bytes);
    SInt64 start = t;
    SInt64 count = frames;
    if (frames > ringFrames) {
        // Only the last ring's worth of a block this long can ever be read back.
        start = t + frames - ringFrames;
        count = ringFrames;
        source += static_cast<size_t>(frames - ringFrames) * channels;
    }
    if (writeEnd_ < start) {
        // Sample times that no cycle wrote must read back as silence, not as what the ring held a lap ago.
        const SInt64 gapStart = std::max({writeEnd_, start - ringFrames, SInt64{0}});
        zero(gapStart, start - gapStart);
    }
    store(start, source, count);
    // The max keeps writeEnd_ from moving back when a block for earlier times arrives.
    writeEnd_ = std::max(writeEnd_, start + count);
}

void LoopbackHandler::OnReadClientInput(const aspl::Client&, const aspl::Stream&, Float64, Float64 timestamp,
                                        void* bytes, UInt32 bytesCount) {
    if (!bytes)
        return;
    SInt64 t = 0;
    if (bytesCount < bytesPerFrame || !frameOf(timestamp, t)) {
        std::memset(bytes, 0, bytesCount);
        return;
    }
    const SInt64 frames = bytesCount / bytesPerFrame;
    // Only the last ringFrames frames before writeEnd_ are still in the ring. With t = 100, 512
    // frames and writeEnd_ = 400 (in a larger ring), lo is 100 and hi is 400, so 300 frames are
    // copied and 212 are zeroed.
    const SInt64 lo = std::max({t, writeEnd_ - ringFrames, SInt64{0}});
    const SInt64 hi = std::min(t + frames, writeEnd_);
    auto* buffer = static_cast<unsigned char*>(bytes);
    if (lo >= hi) {
        std::memset(bytes, 0, bytesCount);
        return;
    }
    // Every byte outside the stored range is silence: clear only those, the rest is copied over anyway.
    const size_t head = static_cast<size_t>(lo - t) * bytesPerFrame;
    const size_t tail = static_cast<size_t>(hi - t) * bytesPerFrame;
    std::memset(buffer, 0, head);
    load(lo, reinterpret_cast<Float32*>(buffer + head), hi - lo);
    // This also clears any partial frame at the end of the buffer.
    std::memset(buffer + tail, 0, bytesCount - tail);
}

void LoopbackHandler::zero(SInt64 from, SInt64 count) {
    const size_t first = ringSample(from);
    const size_t samples = static_cast<size_t>(count) * channels;
    // A span that crosses the end of the ring is split: with first at ringSamples - 4 and 10
    // samples, 4 go to the end and 6 go to the start. Callers keep count at or below ringFrames.
    const size_t head = std::min(samples, ringSamples - first);
    std::memset(ring_.get() + first, 0, head * sizeof(Float32));
    std::memset(ring_.get(), 0, (samples - head) * sizeof(Float32));
}

void LoopbackHandler::store(SInt64 from, const Float32* source, SInt64 count) {
    const size_t first = ringSample(from);
    const size_t samples = static_cast<size_t>(count) * channels;
    const size_t head = std::min(samples, ringSamples - first);
    std::memcpy(ring_.get() + first, source, head * sizeof(Float32));
    std::memcpy(ring_.get(), source + head, (samples - head) * sizeof(Float32));
}

void LoopbackHandler::load(SInt64 from, Float32* destination, SInt64 count) const {
    const size_t first = ringSample(from);
    const size_t samples = static_cast<size_t>(count) * channels;
    const size_t head = std::min(samples, ringSamples - first);
    std::memcpy(destination, ring_.get() + first, head * sizeof(Float32));
    std::memcpy(destination + head, ring_.get(), (samples - head) * sizeof(Float32));
}

} // namespace tolvi_bridge

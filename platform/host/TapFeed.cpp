/*
 * Keeps a 65,536-frame stereo ring indexed by a device's sample time. add() mixes each rendered
 * procedure into it and records the clock anchor that sampleTimeAt() extrapolates from. mixInto()
 * reads the ring back with interpolation. A frame is zeroed only when writeEnd_ first passes it,
 * so procedures of one cycle add up.
 */
#include "TapFeed.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

int64_t slot(int64_t sampleTime) {
    // % truncates toward zero, so -1 % 65536 is -1, which the next line turns into 65535.
    const int64_t s = sampleTime % TapFeed::capacity;
    return s < 0 ? s + TapFeed::capacity : s;
}

} // namespace

TapFeed::TapFeed()
    : ring_(static_cast<std::size_t>(capacity) * channels, 0.0f) {}

void TapFeed::clear(int64_t from, int64_t to) {
    // Starts no earlier than to - capacity, so a gap longer than the ring clears each slot once
    // and does not loop over the whole gap.
    for (int64_t t = std::max(from, to - capacity); t < to; ++t)
        std::fill_n(ring_.begin() + slot(t) * channels, channels, 0.0f);
}

void TapFeed::add(const RenderedOutput& output) {
    if (output.buffers == nullptr || output.frames == 0)
        return;
    const auto start = static_cast<int64_t>(std::floor(output.sampleTime));
    const int64_t end = start + output.frames;
    if (!started_ || output.epoch != epoch_) {
        // A new timeline: nothing of the old one belongs next to it.
        std::fill(ring_.begin(), ring_.end(), 0.0f);
        writeEnd_ = start;
        started_ = true;
        epoch_ = output.epoch;
    }
    // Output lying within frames already written clears nothing and adds on top of what is there.
    if (end > writeEnd_) {
        // Sample times not rendered yet (a gap included) start silent; later procedures of the cycle add.
        clear(std::max(writeEnd_, start), end);
        writeEnd_ = end;
    }
    anchorSample_ = output.sampleTime;
    anchorHost_ = output.hostTime;
    // A zero or negative rate would break the division in sampleTimeAt, so it falls back to one
    // tick per frame.
    ticksPerFrame_ = output.ticksPerFrame > 0 ? output.ticksPerFrame : 1;
    cycleFrames_ = output.frames;

    // The device's channels in stream order: its first two are the stereo pair.
    const float* left = nullptr;
    const float* right = nullptr;
    UInt32 leftStride = 0, rightStride = 0;
    // Takes the first two channels found, across buffers if needed: two mono buffers give left
    // from the first and right from the second, and one 4-channel interleaved buffer gives its
    // channels 0 and 1 with stride 4.
    for (UInt32 b = 0; b < output.buffers->mNumberBuffers && right == nullptr; ++b) {
        const AudioBuffer& buffer = output.buffers->mBuffers[b];
        if (buffer.mData == nullptr || buffer.mNumberChannels == 0)
            continue;
        const auto* data = static_cast<const float*>(buffer.mData);
        for (UInt32 c = 0; c < buffer.mNumberChannels && right == nullptr; ++c) {
            if (left == nullptr) {
                left = data + c;
                leftStride = buffer.mNumberChannels;
            } else {
                right = data + c;
                rightStride = buffer.mNumberChannels;
            }
        }
    }
    if (left == nullptr)
        return;
    if (right == nullptr) {
        right = left;
        rightStride = leftStride;
    }
    // When one output is longer than the ring, its oldest frames are skipped, because later frames
    // would overwrite their slots.
    for (int64_t t = std::max(start, writeEnd_ - capacity); t < end; ++t) {
        const auto i = static_cast<std::size_t>(t - start);
        float* frame = ring_.data() + slot(t) * channels;
        frame[0] += left[i * leftStride];
        frame[1] += right[i * rightStride];
    }
}

double TapFeed::sampleTimeAt(uint64_t hostTime) const {
    const double ticks = hostTime >= anchorHost_ ? static_cast<double>(hostTime - anchorHost_)
                                                 : -static_cast<double>(anchorHost_ - hostTime);
    return anchorSample_ + ticks / ticksPerFrame_;
}

float TapFeed::sample(int64_t sampleTime, UInt32 channel) const {
    if (sampleTime >= writeEnd_ || sampleTime < writeEnd_ - capacity)
        return 0.0f;
    return ring_[static_cast<std::size_t>(slot(sampleTime) * channels + channel)];
}

void TapFeed::mixInto(float* out, UInt32 frames, double position, double step) const {
    for (UInt32 i = 0; i < frames; ++i) {
        const double at = position + step * i;
        // Linear interpolation: at 10.25, with 0 at frame 10 and 1 at frame 11, the result is
        // 0.25.
        const double whole = std::floor(at);
        const auto t = static_cast<int64_t>(whole);
        const auto fraction = static_cast<float>(at - whole);
        for (UInt32 c = 0; c < channels; ++c) {
            const float a = sample(t, c);
            out[std::size_t{i} * channels + c] +=
                fraction == 0.0f ? a : a + fraction * (sample(t + 1, c) - a);
        }
    }
}

} // namespace host

/*
 * Lays out every stream back to back in one float block, each stream's slice at a fixed offset
 * with room for maxFrames frames. It also keeps an AudioBufferList in aligned storage whose
 * buffers point into those slices. The constructor sizes everything once; reset() re-points and
 * resizes the list for a cycle, and add() mixes another set of buffers into this one stream by
 * stream.
 */
#include "AudioBuffers.h"

#include <algorithm>

namespace host {

AudioBuffers::AudioBuffers(std::vector<UInt32> streamChannels, UInt32 maxFrames)
    : channels_(std::move(streamChannels))
    , maxFrames_(maxFrames) {
    std::size_t total = 0;
    for (UInt32 c : channels_) {
        offsets_.push_back(total);
        // Each slice holds channels × maxFrames floats: streams {2, 1} with 512 frames give
        // offsets 0 and 1024, and 1536 floats in all.
        total += std::size_t{c} * maxFrames;
        totalChannels_ += c;
    }
    storage_.assign(total, 0.0f);
    // At least one buffer slot is reserved even with no streams, and the byte size is rounded up
    // to whole max_align_t units so the list is aligned.
    const std::size_t bytes = TOLVI_AUDIO_BUFFER_LIST_SIZE(std::max<std::size_t>(channels_.size(), 1));
    list_.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    reset(maxFrames, true);
}

AudioBufferList* AudioBuffers::reset(UInt32 frames, bool zero) {
    // A request above the capacity is cut to maxFrames, so the sizes and fills below never run
    // past a slice.
    frames = std::min(frames, maxFrames_);
    AudioBufferList* l = list();
    l->mNumberBuffers = static_cast<UInt32>(channels_.size());
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        AudioBuffer& b = l->mBuffers[i];
        b.mNumberChannels = channels_[i];
        b.mDataByteSize = static_cast<UInt32>(channels_[i] * frames * sizeof(float));
        b.mData = stream(i);
        if (zero)
            std::fill_n(stream(i), std::size_t{channels_[i]} * frames, 0.0f);
    }
    return l;
}

void AudioBuffers::add(const AudioBuffers& other, UInt32 frames) {
    frames = std::min(frames, maxFrames_);
    // Only streams present in both sets are mixed, each over the smaller channel count times
    // frames samples.
    for (std::size_t i = 0; i < channels_.size() && i < other.channels_.size(); ++i) {
        const std::size_t n = std::size_t{std::min(channels_[i], other.channels_[i])} * frames;
        float* dst = stream(i);
        const float* src = other.stream(i);
        for (std::size_t k = 0; k < n; ++k)
            dst[k] += src[k];
    }
}

} // namespace host

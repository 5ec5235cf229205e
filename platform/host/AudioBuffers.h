// Storage for one buffer list of interleaved 32-bit float streams, sized once for a maximum number of
// frames, so that an I/O cycle only resets and fills it.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstddef>
#include <vector>

namespace host {

class AudioBuffers {
public:
    AudioBuffers()
        : AudioBuffers({}, 0) {}
    // One buffer per stream with the given channel counts, room for maxFrames frames each.
    AudioBuffers(std::vector<UInt32> streamChannels, UInt32 maxFrames);
    AudioBuffers(const AudioBuffers&) = delete;
    AudioBuffers& operator=(const AudioBuffers&) = delete;

    // Points every buffer back at its own storage, sized for `frames` frames (a callee may have changed
    // the list). Optionally zeroes the samples.
    AudioBufferList* reset(UInt32 frames, bool zero);
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(list_.data()); }
    const AudioBufferList* list() const { return reinterpret_cast<const AudioBufferList*>(list_.data()); }

    // Adds the samples of `other` (same layout) into this one, frame count `frames`.
    void add(const AudioBuffers& other, UInt32 frames);

    float* stream(std::size_t index) { return storage_.data() + offsets_[index]; }
    const float* stream(std::size_t index) const { return storage_.data() + offsets_[index]; }
    const std::vector<UInt32>& streamChannels() const { return channels_; }
    UInt32 totalChannels() const { return totalChannels_; }
    UInt32 maxFrames() const { return maxFrames_; }

private:
    std::vector<UInt32> channels_;
    std::vector<std::size_t> offsets_;
    std::vector<float> storage_;
    std::vector<std::max_align_t> list_;
    UInt32 maxFrames_;
    UInt32 totalChannels_ = 0;
};

} // namespace host

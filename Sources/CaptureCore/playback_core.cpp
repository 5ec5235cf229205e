#include "playback_core.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

struct cc_playback {
    uint32_t channels = 0;
    float* ring = nullptr;
    uint64_t capacity = 0;
    // Each index is stored by one side only; separate cache lines keep the producer's stores from
    // invalidating the consumer's line and back. underruns belongs to the consumer like read_index.
    alignas(64) std::atomic<uint64_t> write_index{0};
    alignas(64) std::atomic<uint64_t> read_index{0};
    std::atomic<uint64_t> underruns{0};
};

extern "C" cc_playback* cc_playback_create(uint32_t channels, uint64_t capacity) {
    if (channels == 0 || capacity == 0) {
        return nullptr;
    }
    // The overflow check comes first so that a huge request never reaches the allocator.
    if (capacity > SIZE_MAX / sizeof(float) / channels) {
        return nullptr;
    }
    cc_playback* playback = new (std::nothrow) cc_playback{};
    if (!playback) {
        return nullptr;
    }
    playback->channels = channels;
    playback->capacity = capacity;
    playback->ring =
        static_cast<float*>(std::calloc(static_cast<size_t>(capacity) * channels, sizeof(float)));
    if (!playback->ring) {
        delete playback;
        return nullptr;
    }
    return playback;
}

extern "C" void cc_playback_destroy(cc_playback* playback) {
    if (playback) {
        std::free(playback->ring);
        delete playback;
    }
}

extern "C" OSStatus cc_output_proc(void* inRefCon, AudioUnitRenderActionFlags* /*ioActionFlags*/,
                                   const AudioTimeStamp* /*inTimeStamp*/, UInt32 /*inBusNumber*/,
                                   UInt32 inNumberFrames, AudioBufferList* ioData) TOLVI_NONBLOCKING {
    cc_playback* playback = static_cast<cc_playback*>(inRefCon);
    if (!ioData) {
        return noErr;
    }
    const uint64_t n = inNumberFrames;
    // Acquire: the mixer's samples up to write_index are visible before they are played.
    const uint64_t write_index = playback->write_index.load(std::memory_order_acquire);
    const uint64_t read_index = playback->read_index.load(std::memory_order_relaxed);
    const uint64_t avail = write_index - read_index;
    const uint64_t k = std::min(avail, n);
    const uint32_t channels = playback->channels;
    const uint64_t capacity = playback->capacity;
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        float* out = static_cast<float*>(ioData->mBuffers[b].mData);
        if (!out) {
            continue;
        }
        if (b >= channels) {
            std::memset(out, 0, n * sizeof(float));
            continue;
        }
        uint64_t slot = read_index % capacity;
        for (uint64_t j = 0; j < k; ++j) {
            out[j] = playback->ring[slot * channels + b];
            if (++slot == capacity) {
                slot = 0;
            }
        }
        if (k < n) {
            std::memset(out + k, 0, (n - k) * sizeof(float));
        }
    }
    if (avail < n) {
        playback->underruns.fetch_add(1, std::memory_order_relaxed);
    }
    // Release: the samples are copied out before the mixer may overwrite these slots.
    playback->read_index.store(read_index + k, std::memory_order_release);
    return noErr;
}

extern "C" uint64_t cc_playback_write(cc_playback* playback, const float* src,
                                      uint64_t frames) TOLVI_NONBLOCKING {
    const uint64_t write_index = playback->write_index.load(std::memory_order_relaxed);
    // Acquire: the render callback has finished copying out of the slots it released.
    const uint64_t read_index = playback->read_index.load(std::memory_order_acquire);
    const uint64_t k = std::min(frames, read_index + playback->capacity - write_index);
    if (k == 0) {
        return 0;
    }
    const uint64_t channels = playback->channels;
    const uint64_t slot = write_index % playback->capacity;
    const uint64_t first = std::min(k, playback->capacity - slot);
    std::memcpy(playback->ring + slot * channels, src, first * channels * sizeof(float));
    std::memcpy(playback->ring, src + first * channels, (k - first) * channels * sizeof(float));
    // Release: the samples above are visible before the render callback sees the new index.
    playback->write_index.store(write_index + k, std::memory_order_release);
    return k;
}

extern "C" uint64_t cc_playback_fill(const cc_playback* playback) TOLVI_NONBLOCKING {
    // Read the consumer's index first: the fill can then only be overstated by a concurrent render,
    // never come out negative.
    const uint64_t read_index = playback->read_index.load(std::memory_order_acquire);
    const uint64_t write_index = playback->write_index.load(std::memory_order_acquire);
    return write_index - read_index;
}

extern "C" uint64_t cc_playback_underruns(const cc_playback* playback) TOLVI_NONBLOCKING {
    return playback->underruns.load(std::memory_order_relaxed);
}

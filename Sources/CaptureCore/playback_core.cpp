#include "playback_core.h"

#include "ring_runs.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Splits `count` interleaved stereo frames into two channels, four frames per step where the processor
// has 128-bit vectors.
void deinterleaveStereo(float* __restrict left, float* __restrict right, const float* __restrict src,
                        size_t count) TOLVI_NONBLOCKING {
    size_t j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= count; j += 4) {
        const __m128 a = _mm_loadu_ps(src + 2 * j);
        const __m128 b = _mm_loadu_ps(src + 2 * j + 4);
        _mm_storeu_ps(left + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; j < count; ++j) {
        left[j] = src[2 * j];
        right[j] = src[2 * j + 1];
    }
}

float* bufferData(const AudioBufferList* list, UInt32 b) TOLVI_NONBLOCKING {
    return b < list->mNumberBuffers ? static_cast<float*>(list->mBuffers[b].mData) : nullptr;
}

// Ring slots slot... of one contiguous run into frames to... of the buffers with data, each buffer
// below the ring's channels taking its channel; both channels of a stereo ring go in one pass.
void copyRun(const cc_playback* playback, const AudioBufferList* list, uint64_t slot, uint64_t to,
             uint64_t count) TOLVI_NONBLOCKING {
    const uint32_t channels = playback->channels;
    const float* src = playback->ring + slot * channels;
    float* left = bufferData(list, 0);
    float* right = bufferData(list, 1);
    if (channels == 2 && left && right) {
        deinterleaveStereo(left + to, right + to, src, count);
        return;
    }
    if (channels == 1 && left) {
        std::memcpy(left + to, src, count * sizeof(float));
        return;
    }
    const UInt32 buffers = std::min<UInt32>(list->mNumberBuffers, channels);
    for (UInt32 b = 0; b < buffers; ++b) {
        float* out = bufferData(list, b);
        if (!out) {
            continue;
        }
        for (uint64_t j = 0; j < count; ++j) {
            out[to + j] = src[j * channels + b];
        }
    }
}

} // namespace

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
    capturecore::forEachRun(playback->capacity, read_index, k,
                            [&](uint64_t slot, uint64_t to, uint64_t count)
                                TOLVI_NONBLOCKING { copyRun(playback, ioData, slot, to, count); });
    // What the ring could not fill is silence, and buffers beyond the ring's channels are silent.
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        float* out = static_cast<float*>(ioData->mBuffers[b].mData);
        const uint64_t from = b < playback->channels ? k : 0;
        if (out && from < n) {
            std::memset(out + from, 0, (n - from) * sizeof(float));
        }
    }
    if (avail < n) {
        playback->underruns.fetch_add(1, std::memory_order_relaxed);
    }
    // Release: the samples are copied out before the mixer may overwrite these slots.
    playback->read_index.store(read_index + k, std::memory_order_release);
    return noErr;
}

extern "C" cc_playback_room cc_playback_reserve(cc_playback* playback) TOLVI_NONBLOCKING {
    const uint64_t write_index = playback->write_index.load(std::memory_order_relaxed);
    // Acquire: the render callback has finished copying out of the slots it released.
    const uint64_t read_index = playback->read_index.load(std::memory_order_acquire);
    const uint64_t free = read_index + playback->capacity - write_index;
    cc_playback_room room{nullptr, 0, nullptr, 0};
    capturecore::forEachRun(playback->capacity, write_index, free,
                            [&](uint64_t slot, uint64_t from, uint64_t count) TOLVI_NONBLOCKING {
                                float* run = playback->ring + slot * playback->channels;
                                if (from == 0) {
                                    room.first = run;
                                    room.first_frames = count;
                                } else {
                                    room.second = run;
                                    room.second_frames = count;
                                }
                            });
    return room;
}

extern "C" uint64_t cc_playback_commit(cc_playback* playback, uint64_t frames) TOLVI_NONBLOCKING {
    const uint64_t write_index = playback->write_index.load(std::memory_order_relaxed);
    const uint64_t read_index = playback->read_index.load(std::memory_order_acquire);
    const uint64_t k = std::min(frames, read_index + playback->capacity - write_index);
    // Release: the samples made in place are visible before the render callback sees the new index.
    playback->write_index.store(write_index + k, std::memory_order_release);
    return k;
}

extern "C" uint64_t cc_playback_write(cc_playback* playback, const float* src,
                                      uint64_t frames) TOLVI_NONBLOCKING {
    const cc_playback_room room = cc_playback_reserve(playback);
    const uint64_t channels = playback->channels;
    const uint64_t first = std::min(frames, room.first_frames);
    const uint64_t second = std::min(frames - first, room.second_frames);
    if (first > 0) {
        std::memcpy(room.first, src, first * channels * sizeof(float));
    }
    if (second > 0) {
        std::memcpy(room.second, src + first * channels, second * channels * sizeof(float));
    }
    return cc_playback_commit(playback, first + second);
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

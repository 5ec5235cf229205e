#include "capture_core.h"

#include "ring_runs.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct cc_capture {
    AudioUnit unit = nullptr;
    AudioBufferList* buffer_list = nullptr;
    float** channel_buffers = nullptr;
    uint32_t channels = 0;
    uint32_t max_frames = 0;
    float* ring = nullptr;
    uint64_t capacity = 0;
    // Each index is stored by one side only; separate cache lines keep the producer's stores from
    // invalidating the consumer's line and back.
    alignas(64) std::atomic<uint64_t> write_index{0};
    alignas(64) std::atomic<uint64_t> read_index{0};
};

namespace {

// Zeroed storage for count elements of size bytes each, or null when the size overflows or memory
// runs out. The overflow check comes first so that a huge request never reaches the allocator.
void* zeroedArray(uint64_t count, size_t size) {
    if (count == 0 || count > SIZE_MAX / size) {
        return nullptr;
    }
    return std::calloc(static_cast<size_t>(count), size);
}

void freeParts(cc_capture* capture) {
    if (capture->channel_buffers) {
        for (uint32_t c = 0; c < capture->channels; ++c) {
            std::free(capture->channel_buffers[c]);
        }
    }
    std::free(capture->channel_buffers);
    std::free(capture->buffer_list);
    std::free(capture->ring);
    delete capture;
}

bool allocateParts(cc_capture* capture) {
    const uint32_t channels = capture->channels;
    capture->buffer_list =
        static_cast<AudioBufferList*>(std::calloc(1, TOLVI_AUDIO_BUFFER_LIST_SIZE(channels)));
    capture->channel_buffers = static_cast<float**>(zeroedArray(channels, sizeof(float*)));
    if (!capture->buffer_list || !capture->channel_buffers) {
        return false;
    }
    capture->buffer_list->mNumberBuffers = channels;
    for (uint32_t c = 0; c < channels; ++c) {
        capture->channel_buffers[c] = static_cast<float*>(zeroedArray(capture->max_frames, sizeof(float)));
        if (!capture->channel_buffers[c]) {
            return false;
        }
        AudioBuffer& buffer = capture->buffer_list->mBuffers[c];
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = capture->max_frames * static_cast<UInt32>(sizeof(float));
        buffer.mData = capture->channel_buffers[c];
    }
    if (capture->capacity > UINT64_MAX / channels) {
        return false;
    }
    capture->ring = static_cast<float*>(zeroedArray(capture->capacity * channels, sizeof(float)));
    return capture->ring != nullptr;
}

uint64_t freeRoom(const cc_capture* capture, uint64_t write_index) {
    // Acquire: the consumer has finished copying out of the slots it released.
    return capture->read_index.load(std::memory_order_acquire) + capture->capacity - write_index;
}

// Interleaves `count` frames of two channels into dst, four frames per step where the processor has
// 128-bit vectors.
void interleaveStereo(float* __restrict dst, const float* __restrict left, const float* __restrict right,
                      size_t count) TOLVI_NONBLOCKING {
    size_t j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= count; j += 4) {
        const __m128 l = _mm_loadu_ps(left + j);
        const __m128 r = _mm_loadu_ps(right + j);
        _mm_storeu_ps(dst + 2 * j, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(dst + 2 * j + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; j < count; ++j) {
        dst[2 * j] = left[j];
        dst[2 * j + 1] = right[j];
    }
}

// Frames [from, from + count) of the rendered channel buffers into ring slots slot... in one contiguous
// run. A unit that hands back no data for a channel delivered silence, not a crash.
void copyChannels(cc_capture* capture, const AudioBufferList* list, uint64_t slot, uint64_t from,
                  uint64_t count) TOLVI_NONBLOCKING {
    const uint32_t channels = capture->channels;
    float* dst = capture->ring + slot * channels;
    const float* left = static_cast<const float*>(list->mBuffers[0].mData);
    if (channels == 1 && left) {
        std::memcpy(dst, left + from, count * sizeof(float));
        return;
    }
    if (channels == 2 && left && list->mBuffers[1].mData) {
        interleaveStereo(dst, left + from, static_cast<const float*>(list->mBuffers[1].mData) + from, count);
        return;
    }
    for (uint32_t c = 0; c < channels; ++c) {
        const float* src = static_cast<const float*>(list->mBuffers[c].mData);
        float* out = dst + c;
        for (uint64_t j = 0; j < count; ++j) {
            out[j * channels] = src ? src[from + j] : 0.0f;
        }
    }
}

} // namespace

extern "C" cc_capture* cc_capture_create(uint32_t channels, uint32_t max_frames, uint64_t capacity) {
    if (channels == 0 || max_frames == 0 || capacity < max_frames) {
        return nullptr;
    }
    // A max_frames render block must fit the 32-bit byte size of an audio buffer.
    if (max_frames > UINT32_MAX / sizeof(float)) {
        return nullptr;
    }
    cc_capture* capture = new (std::nothrow) cc_capture{};
    if (!capture) {
        return nullptr;
    }
    capture->channels = channels;
    capture->max_frames = max_frames;
    capture->capacity = capacity;
    if (!allocateParts(capture)) {
        freeParts(capture);
        return nullptr;
    }
    return capture;
}

extern "C" void cc_capture_destroy(cc_capture* capture) {
    if (capture) {
        freeParts(capture);
    }
}

extern "C" void cc_capture_set_unit(cc_capture* capture, AudioUnit unit) {
    if (capture) {
        capture->unit = unit;
    }
}

extern "C" OSStatus cc_input_proc(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                  const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                  UInt32 inNumberFrames, AudioBufferList* /*ioData*/) TOLVI_NONBLOCKING {
    cc_capture* capture = static_cast<cc_capture*>(inRefCon);
    const uint32_t n = inNumberFrames;
    if (n == 0 || n > capture->max_frames) {
        return noErr;
    }
    const uint32_t channels = capture->channels;
    AudioBufferList* list = capture->buffer_list;
    // The previous render may have pointed the buffers at the unit's own memory.
    for (uint32_t c = 0; c < channels; ++c) {
        list->mBuffers[c].mData = capture->channel_buffers[c];
        list->mBuffers[c].mDataByteSize = n * static_cast<UInt32>(sizeof(float));
    }
    const OSStatus status = AudioUnitRender(capture->unit, ioActionFlags, inTimeStamp, inBusNumber, n, list);
    if (status != noErr) {
        return status;
    }
    // Only this callback stores write_index, so a relaxed load sees its own last store.
    const uint64_t write_index = capture->write_index.load(std::memory_order_relaxed);
    if (freeRoom(capture, write_index) < n) {
        return noErr;
    }
    capturecore::forEachRun(capture->capacity, write_index, n,
                            [&](uint64_t slot, uint64_t from, uint64_t count)
                                TOLVI_NONBLOCKING { copyChannels(capture, list, slot, from, count); });
    // Release: the samples above are visible before the consumer sees the new index.
    capture->write_index.store(write_index + n, std::memory_order_release);
    return noErr;
}

namespace {

void silenceOutput(AudioBufferList* output) TOLVI_NONBLOCKING {
    if (!output) {
        return;
    }
    for (UInt32 b = 0; b < output->mNumberBuffers; ++b) {
        if (output->mBuffers[b].mData) {
            std::memset(output->mBuffers[b].mData, 0, output->mBuffers[b].mDataByteSize);
        }
    }
}

UInt32 declaredChannels(const AudioBuffer& buffer) TOLVI_NONBLOCKING {
    return buffer.mNumberChannels == 0 ? 1 : buffer.mNumberChannels;
}

// Frames [from, from + count) of one interleaved input buffer into ring channels first_channel... of
// slots slot... in one contiguous run; returns how many ring channels it fills.
uint32_t copyInputBuffer(cc_capture* capture, const AudioBuffer& buffer, uint32_t first_channel,
                         uint64_t slot, uint64_t from, uint64_t count) TOLVI_NONBLOCKING {
    const uint32_t channels = capture->channels;
    const uint32_t stride = declaredChannels(buffer);
    const uint32_t used = std::min(stride, channels - first_channel);
    const float* src = static_cast<const float*>(buffer.mData);
    float* dst = capture->ring + slot * channels + first_channel;
    if (src && used == channels && stride == channels) {
        // The usual tap: one buffer with exactly the ring's channels.
        std::memcpy(dst, src + from * stride, count * channels * sizeof(float));
        return used;
    }
    for (uint64_t j = 0; j < count; ++j) {
        float* frame = dst + j * channels;
        for (uint32_t c = 0; c < used; ++c) {
            frame[c] = src ? src[(from + j) * stride + c] : 0.0f;
        }
    }
    return used;
}

// Ring channels first_channel... of slots slot... set to silence, in one contiguous run.
void zeroRingChannels(cc_capture* capture, uint32_t first_channel, uint64_t slot,
                      uint64_t count) TOLVI_NONBLOCKING {
    const uint32_t channels = capture->channels;
    float* dst = capture->ring + slot * channels;
    for (uint64_t j = 0; j < count; ++j) {
        for (uint32_t c = first_channel; c < channels; ++c) {
            dst[j * channels + c] = 0.0f;
        }
    }
}

// One run of the tap's block: every input buffer in order, then silence for the ring channels left over.
void copyTapRun(cc_capture* capture, const AudioBufferList* input, uint64_t slot, uint64_t from,
                uint64_t count) TOLVI_NONBLOCKING {
    uint32_t filled = 0;
    for (UInt32 b = 0; b < input->mNumberBuffers && filled < capture->channels; ++b) {
        filled += copyInputBuffer(capture, input->mBuffers[b], filled, slot, from, count);
    }
    if (filled < capture->channels) {
        zeroRingChannels(capture, filled, slot, count);
    }
}

} // namespace

extern "C" OSStatus cc_device_ioproc(AudioObjectID /*inDevice*/, const AudioTimeStamp* /*inNow*/,
                                     const AudioBufferList* inInputData,
                                     const AudioTimeStamp* /*inInputTime*/, AudioBufferList* outOutputData,
                                     const AudioTimeStamp* /*inOutputTime*/,
                                     void* inClientData) TOLVI_NONBLOCKING {
    // The aggregate device must play nothing, whatever happens below.
    silenceOutput(outOutputData);
    cc_capture* capture = static_cast<cc_capture*>(inClientData);
    if (!capture || !inInputData || inInputData->mNumberBuffers == 0) {
        return noErr;
    }
    const AudioBuffer& first = inInputData->mBuffers[0];
    const uint32_t n = first.mDataByteSize / (static_cast<UInt32>(sizeof(float)) * declaredChannels(first));
    if (n == 0) {
        return noErr;
    }
    const uint64_t write_index = capture->write_index.load(std::memory_order_relaxed);
    if (freeRoom(capture, write_index) < n) {
        return noErr;
    }
    capturecore::forEachRun(capture->capacity, write_index, n,
                            [&](uint64_t slot, uint64_t from, uint64_t count)
                                TOLVI_NONBLOCKING { copyTapRun(capture, inInputData, slot, from, count); });
    // Release: the samples above are visible before the consumer sees the new index.
    capture->write_index.store(write_index + n, std::memory_order_release);
    return noErr;
}

extern "C" uint64_t cc_ring_read(cc_capture* capture, float* dst, uint64_t max_frames) TOLVI_NONBLOCKING {
    // Acquire: the producer's samples up to write_index are visible before they are copied.
    const uint64_t write_index = capture->write_index.load(std::memory_order_acquire);
    const uint64_t read_index = capture->read_index.load(std::memory_order_relaxed);
    const uint64_t k = std::min(max_frames, write_index - read_index);
    if (k == 0) {
        return 0;
    }
    const uint64_t channels = capture->channels;
    capturecore::forEachRun(capture->capacity, read_index, k,
                            [&](uint64_t slot, uint64_t to, uint64_t count) TOLVI_NONBLOCKING {
                                std::memcpy(dst + to * channels, capture->ring + slot * channels,
                                            count * channels * sizeof(float));
                            });
    // Release: the copy is complete before the producer may overwrite these slots.
    capture->read_index.store(read_index + k, std::memory_order_release);
    return k;
}

extern "C" uint64_t cc_ring_skip(cc_capture* capture, uint64_t max_frames) TOLVI_NONBLOCKING {
    const uint64_t write_index = capture->write_index.load(std::memory_order_acquire);
    const uint64_t read_index = capture->read_index.load(std::memory_order_relaxed);
    const uint64_t k = std::min(max_frames, write_index - read_index);
    if (k > 0) {
        // Release, as after a read: the producer may write these slots once it sees the new index.
        capture->read_index.store(read_index + k, std::memory_order_release);
    }
    return k;
}

extern "C" uint64_t cc_ring_queued(const cc_capture* capture) TOLVI_NONBLOCKING {
    // The producer only ever adds to write_index and only the consumer moves read_index, so the count
    // can only grow until the consumer's next read.
    return capture->write_index.load(std::memory_order_acquire) -
           capture->read_index.load(std::memory_order_relaxed);
}

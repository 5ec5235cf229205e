#include "capture_core.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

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
    const uint64_t capacity = capture->capacity;
    float* ring = capture->ring;
    for (uint32_t c = 0; c < channels; ++c) {
        const float* src = static_cast<const float*>(list->mBuffers[c].mData);
        uint64_t slot = write_index % capacity;
        for (uint32_t j = 0; j < n; ++j) {
            // A unit that hands back no data for a channel delivered silence, not a crash.
            ring[slot * channels + c] = src ? src[j] : 0.0f;
            if (++slot == capacity) {
                slot = 0;
            }
        }
    }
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

// Fills ring channels first_channel... of n frames from one interleaved input buffer; returns how many
// ring channels it filled.
uint32_t copyInputBuffer(cc_capture* capture, uint64_t write_index, uint32_t n, const AudioBuffer& buffer,
                         uint32_t first_channel) TOLVI_NONBLOCKING {
    const uint32_t channels = capture->channels;
    const uint32_t stride = declaredChannels(buffer);
    const uint32_t used = std::min(stride, channels - first_channel);
    const float* src = static_cast<const float*>(buffer.mData);
    const uint64_t capacity = capture->capacity;
    uint64_t slot = write_index % capacity;
    for (uint32_t j = 0; j < n; ++j) {
        float* frame = capture->ring + slot * channels + first_channel;
        for (uint32_t c = 0; c < used; ++c) {
            frame[c] = src ? src[static_cast<size_t>(j) * stride + c] : 0.0f;
        }
        if (++slot == capacity) {
            slot = 0;
        }
    }
    return used;
}

void zeroRingChannels(cc_capture* capture, uint64_t write_index, uint32_t n,
                      uint32_t first_channel) TOLVI_NONBLOCKING {
    const uint32_t channels = capture->channels;
    uint64_t slot = write_index % capture->capacity;
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t c = first_channel; c < channels; ++c) {
            capture->ring[slot * channels + c] = 0.0f;
        }
        if (++slot == capture->capacity) {
            slot = 0;
        }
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
    uint32_t filled = 0;
    for (UInt32 b = 0; b < inInputData->mNumberBuffers && filled < capture->channels; ++b) {
        filled += copyInputBuffer(capture, write_index, n, inInputData->mBuffers[b], filled);
    }
    if (filled < capture->channels) {
        zeroRingChannels(capture, write_index, n, filled);
    }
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
    const uint64_t slot = read_index % capture->capacity;
    const uint64_t first = std::min(k, capture->capacity - slot);
    std::memcpy(dst, capture->ring + slot * channels, first * channels * sizeof(float));
    std::memcpy(dst + first * channels, capture->ring, (k - first) * channels * sizeof(float));
    // Release: the copy is complete before the producer may overwrite these slots.
    capture->read_index.store(read_index + k, std::memory_order_release);
    return k;
}

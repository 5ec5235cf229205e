// Both rings with their producer and consumer on two threads, through millions of frames and many
// wrap-arounds, checking every sample. Run under ThreadSanitizer to prove the index ordering.
#include "FakeRender.h"
#include "capture_core.h"
#include "playback_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kTotalFrames = 3'000'000;
constexpr uint32_t kChannels = 2;

// Block sizes and starts, drawn before the threads start so that the consumer knows where blocks begin.
struct Blocks {
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> starts;
    explicit Blocks(uint32_t maxSize, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<uint32_t> size(1, maxSize);
        for (uint64_t start = 0; start < kTotalFrames;) {
            starts.push_back(start);
            sizes.push_back(size(random));
            start += sizes.back();
        }
    }
    uint64_t end() const { return starts.back() + sizes.back(); }
};

// The producer paces itself on this count so that few blocks are dropped. It is relaxed on purpose:
// the ring's own indices must be what orders the samples, or ThreadSanitizer would not see a fault.
std::atomic<uint64_t> consumedFrames{0};

TEST(RingThreads, CaptureRingDeliversEveryBlockWholeOrNotAtAll) {
    const uint64_t capacity = 1237; // odd, so that blocks straddle the end at ever-changing offsets
    const uint32_t maxFrames = 256;
    std::unique_ptr<cc_capture, void (*)(cc_capture*)> ring(cc_capture_create(kChannels, maxFrames, capacity),
                                                            cc_capture_destroy);
    ASSERT_NE(ring, nullptr);
    FakeUnit unit;
    cc_capture_set_unit(ring.get(), &unit);
    const Blocks blocks(maxFrames, 7);
    consumedFrames.store(0, std::memory_order_relaxed);

    std::thread producer([&] {
        std::vector<float> interleaved(maxFrames * kChannels);
        AudioBufferList input{1, {{kChannels, 0, interleaved.data()}}};
        AudioTimeStamp time{};
        uint64_t written = 0;
        for (size_t b = 0; b < blocks.sizes.size(); ++b) {
            const uint32_t n = blocks.sizes[b];
            // Every 64th block is pushed without waiting for room, so some blocks are dropped.
            while (b % 64 != 0 && written + n - consumedFrames.load(std::memory_order_relaxed) > capacity) {
                std::this_thread::yield();
            }
            if (b % 2 == 0) {
                unit.nextFrame = blocks.starts[b];
                AudioUnitRenderActionFlags flags = 0;
                cc_input_proc(ring.get(), &flags, &time, 1, n, nullptr);
            } else {
                for (uint32_t j = 0; j < n; ++j) {
                    for (uint32_t c = 0; c < kChannels; ++c) {
                        interleaved[j * kChannels + c] = patternSample(blocks.starts[b] + j, c);
                    }
                }
                input.mBuffers[0].mDataByteSize = n * kChannels * 4;
                cc_device_ioproc(1, &time, &input, &time, nullptr, &time, ring.get());
            }
            written = blocks.starts[b] + n;
        }
    });

    uint64_t expected = 0; // stream frame number of the next frame to arrive
    size_t block = 0;      // the block that holds `expected`
    uint64_t mismatches = 0, droppedBlocks = 0, received = 0;
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> readSize(1, 300);
    std::vector<float> out(300 * kChannels);
    while (expected < blocks.end()) {
        const uint64_t k = cc_ring_read(ring.get(), out.data(), readSize(random));
        if (k == 0) {
            // The producer may have finished with the last blocks dropped.
            if (!producer.joinable()) {
                break;
            }
            std::this_thread::yield();
            continue;
        }
        for (uint64_t j = 0; j < k; ++j) {
            // A frame that is not the next one must start a later block: skip the blocks dropped whole.
            while (out[j * kChannels] != patternSample(expected, 0) && block + 1 < blocks.starts.size() &&
                   expected == blocks.starts[block]) {
                if (block % 64 != 0) {
                    ++mismatches; // only the unpaced blocks may be dropped
                }
                ++droppedBlocks;
                expected = blocks.starts[++block];
            }
            for (uint32_t c = 0; c < kChannels; ++c) {
                mismatches += out[j * kChannels + c] != patternSample(expected, c);
            }
            ++expected;
            ++received;
            if (block + 1 < blocks.starts.size() && expected == blocks.starts[block + 1]) {
                ++block;
            }
        }
        consumedFrames.store(expected, std::memory_order_relaxed);
        if (expected == blocks.end()) {
            break;
        }
    }
    producer.join();
    uint64_t rest = 0;
    while (cc_ring_read(ring.get(), out.data(), 300) != 0) {
        ++rest;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(rest, 0u);
    EXPECT_GT(received, kTotalFrames / 2);
    RecordProperty("dropped_blocks", static_cast<int>(droppedBlocks));
}

TEST(RingThreads, PlaybackRingPlaysEveryFrameInOrderAndZerosOnlyWhenShort) {
    const uint64_t capacity = 997;
    std::unique_ptr<cc_playback, void (*)(cc_playback*)> ring(cc_playback_create(kChannels, capacity),
                                                              cc_playback_destroy);
    ASSERT_NE(ring, nullptr);
    const Blocks blocks(300, 3);

    std::thread producer([&] {
        std::vector<float> block(300 * kChannels);
        for (size_t b = 0; b < blocks.sizes.size(); ++b) {
            const uint64_t start = blocks.starts[b];
            const uint32_t n = blocks.sizes[b];
            for (uint32_t j = 0; j < n; ++j) {
                for (uint32_t c = 0; c < kChannels; ++c) {
                    block[j * kChannels + c] = patternSample(start + j, c);
                }
            }
            // The mixer keeps what did not fit and offers it again.
            for (uint64_t done = 0; done < n;) {
                done += cc_playback_write(ring.get(), block.data() + done * kChannels, n - done);
                if (done < n) {
                    std::this_thread::yield();
                }
            }
        }
    });

    std::mt19937 random(5);
    std::uniform_int_distribution<UInt32> renderSize(1, 512);
    std::vector<float> left(512), right(512);
    std::vector<unsigned char> memory(TOLVI_AUDIO_BUFFER_LIST_SIZE(2));
    auto* list = reinterpret_cast<AudioBufferList*>(memory.data());
    list->mNumberBuffers = 2;
    uint64_t played = 0, mismatches = 0, shortCalls = 0;
    while (played < blocks.end()) {
        const UInt32 n = renderSize(random);
        list->mBuffers[0] = {1, n * 4, left.data()};
        list->mBuffers[1] = {1, n * 4, right.data()};
        const uint64_t underrunsBefore = cc_playback_underruns(ring.get());
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        cc_output_proc(ring.get(), &flags, &time, 0, n, list);
        UInt32 k = 0;
        while (k < n && left[k] != 0.0f) {
            mismatches += left[k] != patternSample(played + k, 0) || right[k] != patternSample(played + k, 1);
            ++k;
        }
        for (UInt32 j = k; j < n; ++j) {
            mismatches += left[j] != 0.0f || right[j] != 0.0f;
        }
        const uint64_t counted = cc_playback_underruns(ring.get()) - underrunsBefore;
        mismatches += counted != (k < n ? 1u : 0u);
        shortCalls += k < n;
        played += k;
        if (k < n) {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(played, blocks.end());
    EXPECT_EQ(cc_playback_fill(ring.get()), 0u);
    EXPECT_EQ(cc_playback_underruns(ring.get()), shortCalls);
}

} // namespace

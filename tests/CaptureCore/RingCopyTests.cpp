// The ring copies of the callbacks against the per-sample loops they replaced, kept here as the
// reference: random blocks and reads of random sizes on small rings, so that blocks and reads wrap
// around the end again and again, rings that fill up and run dry, channels without data and buffer
// shapes of every kind, compared sample for sample.
#include "FakeRender.h"
#include "capture_core.h"
#include "playback_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// The rings as first written: every sample addressed on its own, the slot wrapped frame by frame.
struct ReferenceRing {
    uint32_t channels;
    uint64_t capacity;
    // Members initialise in declaration order, so channels and capacity are set from the aggregate
    // initialiser ReferenceRing{channels, capacity} before this vector is sized.
    std::vector<float> ring = std::vector<float>(channels * capacity, 0.0f);
    // Positions count frames since creation and are never wrapped. The slot is position %
    // capacity, and the queued count is writeIndex - readIndex.
    uint64_t writeIndex = 0;
    uint64_t readIndex = 0;
    uint64_t underruns = 0;

    // Free frames; for example capacity 100, readIndex 70 and writeIndex 164 give 6.
    uint64_t room() const { return readIndex + capacity - writeIndex; }

    // The input callback's copy of n rendered frames from non-interleaved channels (null: silence).
    void inputBlock(const std::vector<const float*>& channelData, uint32_t n) {
        // A block that does not fit is dropped whole and writeIndex stays put.
        if (room() < n) {
            return;
        }
        // Each channel walks the slots on its own from writeIndex, wrapping at capacity; a null
        // channel writes zeros.
        for (uint32_t c = 0; c < channels; ++c) {
            uint64_t slot = writeIndex % capacity;
            for (uint32_t j = 0; j < n; ++j) {
                ring[slot * channels + c] = channelData[c] ? channelData[c][j] : 0.0f;
                if (++slot == capacity) {
                    slot = 0;
                }
            }
        }
        writeIndex += n;
    }

    // The tap procedure's copy of n frames from interleaved buffers, filling ring channels in order.
    void tapBlock(const AudioBufferList& input, uint32_t n) {
        if (room() < n) {
            return;
        }
        uint32_t filled = 0;
        // Buffers fill ring channels left to right until all are filled, and each buffer
        // contributes min(stride, channels left). For example, a 3-channel ring fed buffers
        // declaring 0 and 2 channels takes 1 channel from the first buffer and 2 from the second.
        for (UInt32 b = 0; b < input.mNumberBuffers && filled < channels; ++b) {
            const AudioBuffer& buffer = input.mBuffers[b];
            const uint32_t stride = buffer.mNumberChannels == 0 ? 1 : buffer.mNumberChannels;
            const uint32_t used = std::min(stride, channels - filled);
            // A null mData still uses up its share of channels but writes zeros into them.
            const float* src = static_cast<const float*>(buffer.mData);
            uint64_t slot = writeIndex % capacity;
            for (uint32_t j = 0; j < n; ++j) {
                for (uint32_t c = 0; c < used; ++c) {
                    ring[slot * channels + filled + c] = src ? src[j * stride + c] : 0.0f;
                }
                if (++slot == capacity) {
                    slot = 0;
                }
            }
            filled += used;
        }
        // Zeroes the ring channels that no buffer reached in every frame, e.g. channel 1 when a
        // mono buffer feeds a stereo ring.
        uint64_t slot = writeIndex % capacity;
        for (uint32_t j = 0; j < n; ++j) {
            for (uint32_t c = filled; c < channels; ++c) {
                ring[slot * channels + c] = 0.0f;
            }
            if (++slot == capacity) {
                slot = 0;
            }
        }
        writeIndex += n;
    }

    // Interleaved frames in, as the mixer writes a playback ring.
    uint64_t write(const float* src, uint64_t frames) {
        // Accepts only as many frames as fit, a partial write, whereas both input paths above drop
        // the whole block.
        const uint64_t k = std::min(frames, room());
        for (uint64_t j = 0; j < k; ++j) {
            for (uint32_t c = 0; c < channels; ++c) {
                ring[((writeIndex + j) % capacity) * channels + c] = src[j * channels + c];
            }
        }
        writeIndex += k;
        return k;
    }

    // Interleaved frames out, as the mixer reads a capture ring.
    uint64_t read(float* dst, uint64_t maxFrames) {
        // Hands out at most what is queued and advances readIndex by the same count.
        const uint64_t k = std::min(maxFrames, writeIndex - readIndex);
        for (uint64_t j = 0; j < k; ++j) {
            for (uint32_t c = 0; c < channels; ++c) {
                dst[j * channels + c] = ring[((readIndex + j) % capacity) * channels + c];
            }
        }
        readIndex += k;
        return k;
    }

    // The render callback's copy into non-interleaved buffers.
    void render(AudioBufferList& list, uint32_t n) {
        // Plays min(queued, n) frames. Each buffer with data gets zeros after them, buffers beyond
        // the ring's channels get all zeros, and null buffers are skipped while the frames are
        // still consumed.
        const uint64_t avail = writeIndex - readIndex;
        const uint64_t k = std::min<uint64_t>(avail, n);
        for (UInt32 b = 0; b < list.mNumberBuffers; ++b) {
            float* out = static_cast<float*>(list.mBuffers[b].mData);
            if (!out) {
                continue;
            }
            if (b >= channels) {
                std::fill_n(out, n, 0.0f);
                continue;
            }
            uint64_t slot = readIndex % capacity;
            for (uint64_t j = 0; j < k; ++j) {
                out[j] = ring[slot * channels + b];
                if (++slot == capacity) {
                    slot = 0;
                }
            }
            std::fill(out + k, out + n, 0.0f);
        }
        // One underrun per call with fewer than n frames queued, however short the call was; n = 0
        // never counts.
        if (avail < n) {
            ++underruns;
        }
        readIndex += k;
    }
};

// Both buffers are pre-filled with -7, so samples past the returned frames must match too. The
// frame counts and the full contents are compared.
std::vector<float> readBoth(cc_capture* capture, ReferenceRing& reference, uint64_t maxFrames) {
    std::vector<float> got(maxFrames * reference.channels, -7.0f);
    std::vector<float> want(got.size(), -7.0f);
    const uint64_t n = cc_ring_read(capture, got.data(), maxFrames);
    EXPECT_EQ(n, reference.read(want.data(), maxFrames));
    EXPECT_EQ(got, want);
    return got;
}

struct CaptureDeleter {
    void operator()(cc_capture* capture) const { cc_capture_destroy(capture); }
};
struct PlaybackDeleter {
    void operator()(cc_playback* playback) const { cc_playback_destroy(playback); }
};

// 400 rounds of random blocks and reads for each pairing of four channel counts and three
// capacities. Capacity 97 makes the wrap point fall at changing offsets within blocks.
TEST(RingCopies, InputCallbackQueuesWhatThePerSampleLoopQueued) {
    std::mt19937 random(11);
    for (const uint32_t channels : {1u, 2u, 3u, 6u}) {
        for (const uint64_t capacity : {64u, 97u, 1000u}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, capacity " << capacity);
            constexpr uint32_t maxFrames = 64;
            std::unique_ptr<cc_capture, CaptureDeleter> capture(
                cc_capture_create(channels, maxFrames, capacity));
            FakeUnit unit;
            cc_capture_set_unit(capture.get(), &unit);
            ReferenceRing reference{channels, capacity};
            for (int round = 0; round < 400; ++round) {
                // Blocks of 65 or 66 frames exceed maxFrames 64, as a 0-frame block is empty, so
                // none of them is given to the model.
                const auto n = static_cast<uint32_t>(random() % (maxFrames + 3)); // 0 and oversize too
                // In about one round in five, a random mask picks the channels whose render hands
                // back null data.
                unit.noDataChannels = random() % 5 == 0 ? static_cast<uint32_t>(random()) : 0u;
                // The model rebuilds what the fake unit will render from nextFrame before the call
                // advances it. Refused blocks are not rendered, so nextFrame does not move for
                // them.
                if (n > 0 && n <= maxFrames) {
                    std::vector<std::vector<float>> rendered(channels, std::vector<float>(n));
                    std::vector<const float*> data;
                    for (uint32_t c = 0; c < channels; ++c) {
                        for (uint32_t j = 0; j < n; ++j) {
                            rendered[c][j] = patternSample(unit.nextFrame + j, c);
                        }
                        data.push_back((unit.noDataChannels >> c & 1u) != 0 ? nullptr : rendered[c].data());
                    }
                    reference.inputBlock(data, n);
                }
                AudioUnitRenderActionFlags flags = 0;
                AudioTimeStamp time{};
                ASSERT_EQ(cc_input_proc(capture.get(), &flags, &time, 1, n, nullptr), 0);
                if (random() % 3 == 0) {
                    // Reads up to 127 frames, often more than are queued.
                    readBoth(capture.get(), reference, random() % (2 * maxFrames));
                }
            }
            // A read of a whole capacity drains whatever remains in both rings.
            readBoth(capture.get(), reference, capacity);
        }
    }
}

// Random tap blocks of 1 to 40 frames in 1 to 3 buffers declaring 0 to 3 channels, some without
// data, go into a ring of capacity 77. Blocks therefore wrap and sometimes find no room.
TEST(RingCopies, TapProcedureQueuesWhatThePerSampleLoopQueued) {
    std::mt19937 random(12);
    for (const uint32_t channels : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << channels << " ring channels");
        constexpr uint64_t capacity = 77;
        std::unique_ptr<cc_capture, CaptureDeleter> capture(cc_capture_create(channels, 8, capacity));
        ReferenceRing reference{channels, capacity};
        for (int round = 0; round < 600; ++round) {
            const auto n = static_cast<uint32_t>(1 + random() % 40);
            const auto buffers = static_cast<UInt32>(1 + random() % 3);
            std::vector<std::vector<float>> data;
            std::vector<unsigned char> listMemory(TOLVI_AUDIO_BUFFER_LIST_SIZE(buffers));
            auto* input = reinterpret_cast<AudioBufferList*>(listMemory.data());
            input->mNumberBuffers = buffers;
            for (UInt32 b = 0; b < buffers; ++b) {
                // The first buffer sets the block's length, so it never declares more channels than it holds.
                const auto declared = static_cast<UInt32>(random() % 4);
                const UInt32 stride = declared == 0 ? 1 : declared;
                data.emplace_back(n * stride);
                for (float& sample : data.back()) {
                    sample = static_cast<float>(random() % 1000);
                }
                // The first buffer always carries data; each later one lacks it about one time in
                // four.
                const bool hasData = b == 0 || random() % 4 != 0;
                input->mBuffers[b] = {declared, n * stride * 4, hasData ? data.back().data() : nullptr};
            }
            reference.tapBlock(*input, n);
            AudioTimeStamp time{};
            // A null output list leaves only the input side to compare.
            ASSERT_EQ(cc_device_ioproc(1, &time, input, &time, nullptr, &time, capture.get()), 0);
            if (random() % 2 == 0) {
                readBoth(capture.get(), reference, random() % 60);
            }
        }
        readBoth(capture.get(), reference, capacity);
    }
}

// Random writes of 0 to 69 frames and renders of 0 to 59 frames into 0 to 4 buffers go against
// capacity 101. Both lists get identical shapes and -3 fills, so zeroing and skipping are compared
// as well as the played samples.
TEST(RingCopies, RenderCallbackPlaysWhatThePerSampleLoopPlayed) {
    std::mt19937 random(13);
    for (const uint32_t channels : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << channels << " ring channels");
        constexpr uint64_t capacity = 101;
        std::unique_ptr<cc_playback, PlaybackDeleter> playback(cc_playback_create(channels, capacity));
        ReferenceRing reference{channels, capacity};
        for (int round = 0; round < 800; ++round) {
            std::vector<float> block((random() % 70) * channels);
            for (float& sample : block) {
                sample = static_cast<float>(random() % 1000) - 500.0f;
            }
            const uint64_t frames = block.size() / channels;
            ASSERT_EQ(cc_playback_write(playback.get(), block.data(), frames),
                      reference.write(block.data(), frames));

            const auto n = static_cast<uint32_t>(random() % 60);
            const auto buffers = static_cast<UInt32>(random() % 5);
            std::vector<std::vector<float>> got(buffers, std::vector<float>(n, -3.0f));
            std::vector<std::vector<float>> want = got;
            // Storage is sized for at least one buffer even when the list holds none.
            std::vector<unsigned char> gotMemory(TOLVI_AUDIO_BUFFER_LIST_SIZE(std::max<UInt32>(buffers, 1)));
            std::vector<unsigned char> wantMemory(gotMemory.size());
            auto* gotList = reinterpret_cast<AudioBufferList*>(gotMemory.data());
            auto* wantList = reinterpret_cast<AudioBufferList*>(wantMemory.data());
            gotList->mNumberBuffers = wantList->mNumberBuffers = buffers;
            for (UInt32 b = 0; b < buffers; ++b) {
                const bool hasData = random() % 5 != 0;
                gotList->mBuffers[b] = {1, n * 4, hasData ? got[b].data() : nullptr};
                wantList->mBuffers[b] = {1, n * 4, hasData ? want[b].data() : nullptr};
            }
            AudioUnitRenderActionFlags flags = 0;
            AudioTimeStamp time{};
            ASSERT_EQ(cc_output_proc(playback.get(), &flags, &time, 0, n, gotList), 0);
            reference.render(*wantList, n);
            ASSERT_EQ(got, want) << "round " << round;
            // The underrun count and fill level must agree after every round, not only the played
            // samples.
            ASSERT_EQ(cc_playback_underruns(playback.get()), reference.underruns);
            ASSERT_EQ(cc_playback_fill(playback.get()), reference.writeIndex - reference.readIndex);
        }
    }
}

} // namespace

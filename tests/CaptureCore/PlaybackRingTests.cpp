#include "playback_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace {

struct PlaybackDeleter {
    void operator()(cc_playback* playback) const { cc_playback_destroy(playback); }
};
using PlaybackPtr = std::unique_ptr<cc_playback, PlaybackDeleter>;

// A playback ring and an output unit's view of it: a render call into `buffers` non-interleaved buffers.
class PlaybackRing : public ::testing::Test {
protected:
    void make(uint32_t channels, uint64_t capacity) {
        channels_ = channels;
        ring_.reset(cc_playback_create(channels, capacity));
        ASSERT_NE(ring_, nullptr);
    }
    // Queues frames numbered from next_: sample c of frame f is f * 10 + c + 1, never 0.
    uint64_t write(uint64_t frames) {
        std::vector<float> block;
        for (uint64_t f = next_; f < next_ + frames; ++f) {
            for (uint32_t c = 0; c < channels_; ++c) {
                block.push_back(static_cast<float>(f * 10 + c + 1));
            }
        }
        const uint64_t accepted = cc_playback_write(ring_.get(), block.data(), frames);
        next_ += accepted;
        return accepted;
    }
    // One render call; returns the buffers as played (each pre-filled with -1 to show what was written).
    std::vector<std::vector<float>> render(UInt32 frames, UInt32 buffers) {
        std::vector<std::vector<float>> out(buffers, std::vector<float>(frames, -1.0f));
        std::vector<unsigned char> listMemory(TOLVI_AUDIO_BUFFER_LIST_SIZE(buffers));
        auto* list = reinterpret_cast<AudioBufferList*>(listMemory.data());
        list->mNumberBuffers = buffers;
        for (UInt32 b = 0; b < buffers; ++b) {
            list->mBuffers[b] = {1, frames * 4, out[b].data()};
        }
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        EXPECT_EQ(cc_output_proc(ring_.get(), &flags, &time, 0, frames, list), 0);
        return out;
    }
    static float sample(uint64_t frame, uint32_t channel) {
        return static_cast<float>(frame * 10 + channel + 1);
    }

    PlaybackPtr ring_;
    uint32_t channels_ = 0;
    uint64_t next_ = 0;
};

TEST(PlaybackRingCreate, RejectsImpossibleShapes) {
    EXPECT_EQ(PlaybackPtr(cc_playback_create(2, 0)), nullptr);
    EXPECT_EQ(PlaybackPtr(cc_playback_create(0, 96000)), nullptr);
    EXPECT_EQ(PlaybackPtr(cc_playback_create(8, UINT64_MAX / 8)), nullptr);
    PlaybackPtr ring(cc_playback_create(2, 96000));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(cc_playback_fill(ring.get()), 0u);
    EXPECT_EQ(cc_playback_underruns(ring.get()), 0u);
    cc_playback_destroy(nullptr);
}

TEST_F(PlaybackRing, AShortRenderPlaysWhatIsQueuedThenZerosAndCountsOneUnderrun) {
    make(2, 1024);
    ASSERT_EQ(write(100), 100u);
    const auto out = render(512, 2);
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint64_t j = 0; j < 512; ++j) {
            ASSERT_EQ(out[c][j], j < 100 ? sample(j, c) : 0.0f) << "channel " << c << " frame " << j;
        }
    }
    EXPECT_EQ(cc_playback_underruns(ring_.get()), 1u);
    EXPECT_EQ(cc_playback_fill(ring_.get()), 0u);

    render(256, 2); // empty: all zeros, one more underrun
    EXPECT_EQ(cc_playback_underruns(ring_.get()), 2u);

    ASSERT_EQ(write(600), 600u);
    render(512, 2);
    render(88, 2);
    EXPECT_EQ(cc_playback_underruns(ring_.get()), 2u);
    EXPECT_EQ(cc_playback_fill(ring_.get()), 0u);
}

TEST_F(PlaybackRing, ZeroesBuffersBeyondItsChannelsAndSkipsBuffersWithoutData) {
    make(2, 1024);
    ASSERT_EQ(write(64), 64u);
    const auto out = render(64, 4);
    EXPECT_EQ(out[0][5], sample(5, 0));
    EXPECT_EQ(out[1][63], sample(63, 1));
    EXPECT_EQ(out[2], std::vector<float>(64, 0.0f));
    EXPECT_EQ(out[3], std::vector<float>(64, 0.0f));
    EXPECT_EQ(cc_playback_underruns(ring_.get()), 0u);

    // A null list changes nothing; a buffer without data is skipped but the frames are still played.
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    ASSERT_EQ(write(10), 10u);
    EXPECT_EQ(cc_output_proc(ring_.get(), &flags, &time, 0, 10, nullptr), 0);
    EXPECT_EQ(cc_playback_fill(ring_.get()), 10u);
    std::vector<float> right(10, -1.0f);
    AudioBufferList list{2, {{1, 40, nullptr}}};
    std::vector<unsigned char> memory(TOLVI_AUDIO_BUFFER_LIST_SIZE(2));
    auto* two = reinterpret_cast<AudioBufferList*>(memory.data());
    two->mNumberBuffers = 2;
    two->mBuffers[0] = list.mBuffers[0];
    two->mBuffers[1] = {1, 40, right.data()};
    EXPECT_EQ(cc_output_proc(ring_.get(), &flags, &time, 0, 10, two), 0);
    EXPECT_EQ(right[9], sample(73, 1));
    EXPECT_EQ(cc_playback_fill(ring_.get()), 0u);
}

TEST_F(PlaybackRing, AcceptsOnlyWhatFitsAndWrapsAroundTheEnd) {
    make(2, 50);
    ASSERT_EQ(write(40), 40u);
    EXPECT_EQ(write(100), 10u); // room for 10 of 100
    EXPECT_EQ(write(1), 0u);
    EXPECT_EQ(cc_playback_fill(ring_.get()), 50u);
    uint64_t played = 0;
    for (int round = 0; round < 9; ++round) {
        const auto out = render(33, 2);
        for (uint64_t j = 0; j < 33; ++j) {
            ASSERT_EQ(out[0][j], sample(played + j, 0));
            ASSERT_EQ(out[1][j], sample(played + j, 1));
        }
        played += 33;
        EXPECT_EQ(write(33), 33u); // crosses the end of the ring in most rounds
    }
    EXPECT_EQ(cc_playback_underruns(ring_.get()), 0u);
    EXPECT_EQ(cc_playback_fill(ring_.get()), 50u);
}

// Frames made in place: the room comes in ring order, cut at the ring's end, and only what is committed
// is queued, never more than there was room for.
TEST_F(PlaybackRing, LendsItsRoomInRingOrderAndQueuesOnlyWhatIsCommitted) {
    make(2, 50);
    ASSERT_EQ(write(40), 40u);
    render(30, 2);
    cc_playback_room room = cc_playback_reserve(ring_.get());
    ASSERT_EQ(room.first_frames, 10u);  // slots 40..49
    ASSERT_EQ(room.second_frames, 30u); // slots 0..29
    for (uint64_t j = 0; j < 40; ++j) {
        float* frame = j < 10 ? room.first + 2 * j : room.second + 2 * (j - 10);
        frame[0] = sample(next_ + j, 0);
        frame[1] = sample(next_ + j, 1);
    }
    EXPECT_EQ(cc_playback_fill(ring_.get()), 10u); // nothing queued before the commit
    EXPECT_EQ(cc_playback_commit(ring_.get(), 25), 25u);
    EXPECT_EQ(cc_playback_commit(ring_.get(), 100), 15u); // the rest of the room, no more
    const auto out = render(50, 2);
    for (uint64_t j = 0; j < 50; ++j) {
        ASSERT_EQ(out[0][j], sample(30 + j, 0)) << "frame " << j;
        ASSERT_EQ(out[1][j], sample(30 + j, 1)) << "frame " << j;
    }
    room = cc_playback_reserve(ring_.get());
    EXPECT_EQ(room.first_frames + room.second_frames, 50u);
    EXPECT_EQ(cc_playback_underruns(ring_.get()), 0u);
}

} // namespace

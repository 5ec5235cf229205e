/*
 * Exercises the capture ring through its C interface. cc_capture_create checks the ring's shape.
 * cc_input_proc pulls a block from a fake input unit through AudioUnitRender and queues it.
 * cc_device_ioproc copies tap input buffers into the ring and silences the output. cc_ring_read,
 * cc_ring_skip and cc_ring_queued drain and inspect the ring. The fixture's make must run before
 * input or drain, because it creates the ring and attaches the FakeUnit whose numbered pattern
 * lets each drained sample be matched against pattern(first, count). The tests expect a block that
 * does not fit to be dropped whole rather than split, so stream frame numbers jump past a dropped
 * block.
 */
#include "FakeRender.h"
#include "capture_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Lets unique_ptr release a ring through cc_capture_destroy, so each ring is freed even when an
// ASSERT ends a test early.
struct CaptureDeleter {
    void operator()(cc_capture* capture) const { cc_capture_destroy(capture); }
};
using CapturePtr = std::unique_ptr<cc_capture, CaptureDeleter>;

// A capture ring wired to a fake input unit, with helpers that run the callback and drain the ring.
class CaptureRing : public ::testing::Test {
protected:
    // Stores the channel count first because drain and pattern size their interleaved data from
    // it. An ASSERT failure here returns only from make, and gtest marks the test failed.
    void make(uint32_t channels, uint32_t maxFrames, uint64_t capacity) {
        channels_ = channels;
        ring_.reset(cc_capture_create(channels, maxFrames, capacity));
        ASSERT_NE(ring_, nullptr);
        // Every later input call renders from unit_, so its renderCalls and nextFrame accumulate
        // across calls within one test.
        cc_capture_set_unit(ring_.get(), &unit_);
    }
    // Passes bus 1 and a null buffer list, so frames reach the ring only through the
    // AudioUnitRender call on unit_. The returned status is how a render failure shows up.
    OSStatus input(UInt32 frames) {
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        return cc_input_proc(ring_.get(), &flags, &time, 1, frames, nullptr);
    }
    std::vector<float> drain(uint64_t maxFrames) {
        // The buffer is pre-filled with -1 so that a frame counted but never written would show up
        // as a mismatch. It is then cut to the frames cc_ring_read reports, e.g. 4 frames of 3
        // channels leave 12 samples.
        std::vector<float> out(maxFrames * channels_, -1.0f);
        out.resize(cc_ring_read(ring_.get(), out.data(), maxFrames) * channels_);
        return out;
    }
    // The frames [first, first + count) of the fake unit's stream, interleaved.
    std::vector<float> pattern(uint64_t first, uint64_t count) const {
        // Frame-major with channels inside, which matches the interleaved layout cc_ring_read
        // produces.
        std::vector<float> out;
        for (uint64_t f = first; f < first + count; ++f) {
            for (uint32_t c = 0; c < channels_; ++c) {
                out.push_back(patternSample(f, c));
            }
        }
        return out;
    }

    // Default-constructed, so its stream starts at frame 0 and renders succeed until a test sets
    // status.
    FakeUnit unit_;
    CapturePtr ring_;
    // Zero until make runs, which makes drain and pattern return empty vectors.
    uint32_t channels_ = 0;
};

// Rings that should fail to be created: capacity below maxFrames (8191 against 8192), zero
// channels, zero maxFrames, and capacities whose sample storage cannot fit in 64 bits. For
// example, 2 channels × UINT64_MAX / 4 frames × 4 bytes is about twice UINT64_MAX. {1, 1, 1} is
// the smallest shape that succeeds.
TEST(CaptureRingCreate, RejectsImpossibleShapes) {
    struct Case {
        uint32_t channels;
        uint32_t maxFrames;
        uint64_t capacity;
        bool valid;
    };
    const Case cases[] = {
        {2, 8192, 8192, true},      {2, 8192, 480000, true},
        {2, 8192, 8191, false},     {0, 8192, 8192, false},
        {2, 0, 8192, false},        {1, 1, 1, true},
        {8, 16, UINT64_MAX, false}, {2, 8192, UINT64_MAX / 4, false},
    };
    for (const Case& c : cases) {
        CapturePtr ring(cc_capture_create(c.channels, c.maxFrames, c.capacity));
        EXPECT_EQ(ring != nullptr, c.valid) << c.channels << " " << c.maxFrames << " " << c.capacity;
    }
    // The test expects destroying null to do nothing rather than crash.
    cc_capture_destroy(nullptr);
}

// With capacity 100, a 60-frame block leaves room for exactly 40, so the 40-frame block fills the
// ring and the 1-frame block finds no room. The unit still renders all three times, so the dropped
// block uses up stream frame 100.
TEST_F(CaptureRing, QueuesBlocksAndDropsAWholeBlockWhenFull) {
    make(2, 64, 100);
    // An empty ring yields zero frames rather than stale data.
    EXPECT_TRUE(drain(10).empty());
    ASSERT_EQ(input(60), 0);
    ASSERT_EQ(input(40), 0); // exactly the room left: accepted, ring full
    EXPECT_EQ(input(1), 0);  // dropped whole
    EXPECT_EQ(unit_.renderCalls, 3u);
    EXPECT_EQ(cc_ring_queued(ring_.get()), 100u);
    EXPECT_EQ(drain(1000), pattern(0, 100));
    EXPECT_EQ(cc_ring_queued(ring_.get()), 0u);
    // The dropped frame 100 never arrives; the next block follows it.
    ASSERT_EQ(input(5), 0);
    EXPECT_EQ(drain(1000), pattern(101, 5));
}

// Blocks of 0 frames, or of more than maxFrames (65 against 64), are expected to be refused before
// AudioUnitRender is called, so renderCalls stays 0 and nextFrame does not move. A 64-frame stereo
// block reads back as 64 × 2 = 128 samples.
TEST_F(CaptureRing, IgnoresEmptyAndOversizeBlocksWithoutRendering) {
    make(2, 64, 1000);
    EXPECT_EQ(input(0), 0);
    EXPECT_EQ(input(65), 0);
    EXPECT_EQ(unit_.renderCalls, 0u);
    EXPECT_TRUE(drain(1000).empty());
    ASSERT_EQ(input(64), 0);
    EXPECT_EQ(drain(1000).size(), 128u);
}

// A non-zero render status passes through cc_input_proc unchanged and nothing is queued. The
// status is cleared afterwards so later renders succeed.
TEST_F(CaptureRing, AFailedRenderReturnsItsStatusAndQueuesNothing) {
    make(1, 64, 1000);
    unit_.status = -10863;
    EXPECT_EQ(input(32), -10863);
    unit_.status = 0;
    EXPECT_TRUE(drain(1000).empty());
}

// The fake unit repoints each buffer at its own memory during render, and the ring must read from
// those repointed buffers. The third call, with repointing off, checks that the ring hands over
// its own buffers again rather than the previous pointers.
TEST_F(CaptureRing, RendersIntoItsOwnBuffersAgainAfterTheUnitRedirectedThem) {
    make(2, 64, 1000);
    std::vector<float> own(2 * 64);
    unit_.ownMemory = own.data();
    unit_.ownMemoryFrames = 64;
    ASSERT_EQ(input(16), 0);
    ASSERT_EQ(input(16), 0); // redirected again, from its own buffers
    EXPECT_EQ(drain(1000), pattern(0, 32));

    unit_.ownMemory = nullptr;
    ASSERT_EQ(input(8), 0);
    EXPECT_FALSE(unit_.sawStalePointer);
    // Each buffer holds one channel, so 8 frames of 4-byte floats come to 32 bytes.
    EXPECT_EQ(unit_.lastByteSize, 8u * 4u);
    EXPECT_EQ(drain(1000), pattern(32, 8));
}

// Capacity 10 with 7-frame blocks makes the write position move through slots 0, 7, 4, 1, 8, 5, 2.
// Round 1, for example, writes slots 7 to 9 and then 0 to 3, and the 4-frame and 3-frame reads
// cross the end in the same way.
TEST_F(CaptureRing, ReadsAcrossTheEndOfTheRingInTwoPieces) {
    make(3, 8, 10);
    for (int round = 0; round < 7; ++round) {
        ASSERT_EQ(input(7), 0);
        EXPECT_EQ(drain(4), pattern(round * 7, 4));
        EXPECT_EQ(cc_ring_queued(ring_.get()), 3u); // counted the same whether or not it wraps
        EXPECT_EQ(drain(100), pattern(round * 7 + 4, 3));
        EXPECT_TRUE(drain(100).empty());
    }
}

// Frames 0 to 99 fill the ring. Skipping 70 leaves frames 70 to 99, which frees room for the
// 64-frame block (frames 100 to 163), so 94 are queued. Reading 10 leaves 84, which is all that a
// skip of 1000 can discard, and the next block starts at frame 164.
TEST_F(CaptureRing, SkipThrowsAwayTheOldestFramesAndFreesTheirRoom) {
    make(2, 64, 100);
    ASSERT_EQ(input(60), 0);
    ASSERT_EQ(input(40), 0); // full
    EXPECT_EQ(cc_ring_skip(ring_.get(), 70), 70u);
    EXPECT_EQ(cc_ring_queued(ring_.get()), 30u);
    ASSERT_EQ(input(64), 0); // into the room freed, across the ring's end
    EXPECT_EQ(cc_ring_queued(ring_.get()), 94u);
    // Skipping zero frames is expected to return 0 and change nothing.
    EXPECT_EQ(cc_ring_skip(ring_.get(), 0), 0u);
    EXPECT_EQ(drain(10), pattern(70, 10));
    EXPECT_EQ(cc_ring_skip(ring_.get(), 1000), 84u); // no more than is queued
    EXPECT_TRUE(drain(10).empty());
    ASSERT_EQ(input(5), 0);
    EXPECT_EQ(drain(100), pattern(164, 5));
}

// The tap I/O procedure: how input buffers of various shapes land in the ring's channels.
struct TapCase {
    const char* name;
    std::vector<uint32_t> bufferChannels; // channels of each input buffer; 0 as the platform may declare
    // False gives that buffer a null mData, and its share of ring channels is then expected to
    // read as silence.
    std::vector<bool> bufferHasData;
    // Buffers fill this many ring channels in order; channels no buffer reaches read as 0.
    uint32_t ringChannels;
    std::vector<float>
        expectedFrame0; // ring channels of frame 0; buffer b channel c holds 1000 + 100b + 10c + f
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TapCase& tc, std::ostream* os) {
    *os << tc.name;
}

class TapIOProc : public ::testing::TestWithParam<TapCase> {};

// Builds one interleaved buffer for each entry of bufferChannels, with every sample encoding its
// buffer, channel and frame. It runs the tap procedure on 4 frames and checks every ring channel
// across all 4 frames.
TEST_P(TapIOProc, FillsRingChannelsFromTheBuffersInOrder) {
    const TapCase& tc = GetParam();
    const uint32_t frames = 4;
    std::vector<std::vector<float>> data;
    // AudioBufferList declares a one-element mBuffers array, so a list of several buffers needs
    // raw storage sized by TOLVI_AUDIO_BUFFER_LIST_SIZE.
    std::vector<unsigned char> listMemory(TOLVI_AUDIO_BUFFER_LIST_SIZE(tc.bufferChannels.size()));
    auto* input = reinterpret_cast<AudioBufferList*>(listMemory.data());
    input->mNumberBuffers = static_cast<UInt32>(tc.bufferChannels.size());
    for (size_t b = 0; b < tc.bufferChannels.size(); ++b) {
        // A buffer that declares 0 channels is laid out with one sample per frame.
        const uint32_t stride = tc.bufferChannels[b] == 0 ? 1 : tc.bufferChannels[b];
        data.emplace_back(frames * stride);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < stride; ++c) {
                // For example, buffer 1, channel 0, frame 2 holds 1102.
                data.back()[f * stride + c] = static_cast<float>(1000 + 100 * b + 10 * c + f);
            }
        }
        // mDataByteSize is frames × stride × 4 bytes per float.
        input->mBuffers[b] = {tc.bufferChannels[b], frames * stride * 4,
                              tc.bufferHasData[b] ? data.back().data() : nullptr};
    }
    CapturePtr ring(cc_capture_create(tc.ringChannels, 8, 8));
    // The output is pre-filled with 1.0 so that the check after the call proves the procedure
    // zeroed it: 2 channels × 8 frames = 16 samples.
    std::vector<float> played(16, 1.0f);
    AudioBufferList output{1, {{2, 16 * 4, played.data()}}};
    AudioTimeStamp time{};
    EXPECT_EQ(cc_device_ioproc(7, &time, input, &time, &output, &time, ring.get()), 0);
    EXPECT_EQ(played, std::vector<float>(16, 0.0f));

    std::vector<float> read(frames * tc.ringChannels);
    // Asking for up to 100 frames returns only the 4 queued, so one call queued exactly one block.
    ASSERT_EQ(cc_ring_read(ring.get(), read.data(), 100), frames);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < tc.ringChannels; ++c) {
            const float expected =
                tc.expectedFrame0[c] == 0.0f ? 0.0f : tc.expectedFrame0[c] + static_cast<float>(f);
            EXPECT_EQ(read[f * tc.ringChannels + c], expected) << "frame " << f << " channel " << c;
        }
    }
}

// 0 in expectedFrame0 means silence in every frame.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TapIOProc,
    ::testing::Values(TapCase{"stereo_buffer", {2}, {true}, 2, {1000, 1010}},
                      TapCase{"two_mono_buffers", {1, 1}, {true, true}, 2, {1000, 1100}},
                      TapCase{"one_mono_buffer", {1}, {true}, 2, {1000, 0}},
                      TapCase{"six_channels_into_two", {6}, {true}, 2, {1000, 1010}},
                      TapCase{"zero_channels_count_as_one", {0, 2}, {true, true}, 3, {1000, 1100, 1110}},
                      TapCase{"null_data_is_silence", {1, 1}, {false, true}, 2, {0, 1100}},
                      TapCase{"mono_ring_from_stereo", {2, 2}, {true, true}, 1, {1000}}),
    [](const ::testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

// A one-channel ring of capacity 4: the first 4-frame block fills it and the second is dropped,
// yet the output is zeroed both times. A null ring or null input still zeroes the output, and a
// null output list still lets the input be queued.
TEST(TapIOProcEdges, SilencesTheOutputEvenWhenTheRingIsFullOrAbsent) {
    CapturePtr ring(cc_capture_create(1, 4, 4));
    std::vector<float> in = {1, 2, 3, 4, 5, 6, 7, 8};
    AudioBufferList input{1, {{1, 4 * 4, in.data()}}};
    std::vector<float> played(8, 1.0f);
    AudioBufferList output{1, {{1, 8 * 4, played.data()}}};
    AudioTimeStamp time{};

    EXPECT_EQ(cc_device_ioproc(7, &time, &input, &time, &output, &time, ring.get()), 0); // fills the ring
    // Samples 5 to 8 would be recognisable if the dropped block had been queued.
    input.mBuffers[0].mData = in.data() + 4;
    std::fill(played.begin(), played.end(), 1.0f);
    EXPECT_EQ(cc_device_ioproc(7, &time, &input, &time, &output, &time, ring.get()), 0); // dropped
    EXPECT_EQ(played, std::vector<float>(8, 0.0f));
    std::vector<float> read(8);
    ASSERT_EQ(cc_ring_read(ring.get(), read.data(), 8), 4u);
    EXPECT_EQ(std::vector<float>(read.begin(), read.begin() + 4), (std::vector<float>{1, 2, 3, 4}));

    std::fill(played.begin(), played.end(), 1.0f);
    EXPECT_EQ(cc_device_ioproc(7, &time, &input, &time, &output, &time, nullptr), 0);
    EXPECT_EQ(played, std::vector<float>(8, 0.0f));
    std::fill(played.begin(), played.end(), 1.0f);
    EXPECT_EQ(cc_device_ioproc(7, &time, nullptr, &time, &output, &time, ring.get()), 0);
    EXPECT_EQ(played, std::vector<float>(8, 0.0f));
    EXPECT_EQ(cc_device_ioproc(7, &time, &input, &time, nullptr, &time, ring.get()), 0);
    // With no output list the block is still queued, so 4 frames come back.
    EXPECT_EQ(cc_ring_read(ring.get(), read.data(), 8), 4u);
}

} // namespace

// The loopback ring on its own: sample-time matching, the gap rule, the 65,536-frame window, odd and
// short blocks, and the reset at the start of I/O.
#include "LoopbackHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using tolvi_bridge::LoopbackHandler;

namespace {

constexpr SInt64 R = LoopbackHandler::ringFrames;

// A value per (sample time, channel) that no other sample time within reach shares, never 0.
Float32 signal(SInt64 t, int channel) {
    return static_cast<Float32>((t % 99991) + 1) * (channel == 0 ? 1.0f : -1.0f) / 131072.0f;
}

class LoopbackTest : public ::testing::Test {
protected:
    void write(SInt64 t, SInt64 frames) { write(static_cast<Float64>(t), frames, frames * 8); }
    void write(Float64 t, SInt64 frames, UInt32 bytes) {
        // Sample times that are no frame number get any content: they must not be stored at all.
        const SInt64 base = std::isfinite(t) && std::fabs(t) < 1e15 ? static_cast<SInt64>(t) : 0;
        std::vector<Float32> block(static_cast<size_t>(frames) * 2 + 2);
        for (SInt64 i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                block[static_cast<size_t>(i * 2 + c)] = signal(base + i, c);
        loop.OnWriteMixedOutput(*stream, 0, t, block.data(), bytes);
    }
    // Frames read at sample time t; the buffer starts filled with garbage that must not survive.
    std::vector<Float32> read(Float64 t, SInt64 frames, UInt32 extraBytes = 0) {
        std::vector<Float32> buffer(static_cast<size_t>(frames) * 2 + 2, 7.0f);
        loop.OnReadClientInput(client, *stream, 0, t, buffer.data(),
                               static_cast<UInt32>(frames * 8) + extraBytes);
        buffer.resize(static_cast<size_t>(frames) * 2);
        return buffer;
    }
    // Checks that frame i of a read at sample time t holds the signal of t + i, or silence.
    static void expectFrames(const std::vector<Float32>& got, SInt64 t, SInt64 from, SInt64 to, bool sound) {
        for (SInt64 i = from; i < to; ++i)
            for (int c = 0; c < 2; ++c) {
                const Float32 want = sound ? signal(t + i, c) : 0.0f;
                ASSERT_EQ(got[static_cast<size_t>(i * 2 + c)], want)
                    << "sample time " << t + i << " channel " << c;
            }
    }

    std::shared_ptr<aspl::Context> context = std::make_shared<aspl::Context>();
    std::shared_ptr<aspl::Stream> stream = std::make_shared<aspl::Stream>(context);
    aspl::Client client;
    LoopbackHandler loop;
};

TEST_F(LoopbackTest, ReadsWhatWasWrittenAtTheSameSampleTimes) {
    write(0, 512);
    const auto got = read(0.0, 512);
    expectFrames(got, 0, 0, 512, true);
    EXPECT_EQ(loop.writeEnd(), 512);
}

TEST_F(LoopbackTest, ReadRangesPartlyOutsideTheWrittenWindowAreSilent) {
    write(1000, 512); // sample times 1000..1511; 0..999 were never written (gap from writeEnd 0)
    struct Case {
        SInt64 t, frames, soundFrom, soundTo;
    } cases[] = {
        {900, 200, 100, 200}, // before the first written sample time, then the stored frames
        {1400, 256, 0, 112},  // runs past writeEnd
        {1512, 64, 0, 0},     // at writeEnd
        {5000, 64, 0, 0},     // far beyond
        {-100, 200, 0, 0},    // negative sample times
        {-100, 1200, 1100, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto got = read(static_cast<Float64>(c.t), c.frames);
        expectFrames(got, c.t, 0, c.soundFrom, false);
        expectFrames(got, c.t, c.soundFrom, c.soundTo, true);
        expectFrames(got, c.t, c.soundTo, c.frames, false);
    }
}

TEST_F(LoopbackTest, SkippedSampleTimesReadAsSilenceNotStaleSound) {
    write(0, 1000);
    write(100000, 512); // a jump of more than one ring: the gap rule zeroes what lies in the new window
    EXPECT_EQ(loop.writeEnd(), 100512);
    expectFrames(read(100000.0 - R + 512, static_cast<SInt64>(R) - 512), 100000 - R + 512, 0, R - 512, false);
    expectFrames(read(0.0, 1000), 0, 0, 1000, false); // older than the window
    expectFrames(read(100000.0, 512), 100000, 0, 512, true);

    // A small gap zeroes the skipped frames, whose ring frames still hold the write of one lap earlier.
    loop.OnStartIO();
    write(0, R);
    write(R + 1000, 10);
    expectFrames(read(static_cast<Float64>(R), 1000), R, 0, 1000, false);
    expectFrames(read(static_cast<Float64>(R + 1000), 10), R + 1000, 0, 10, true);
    expectFrames(read(1010.0, R - 1010), 1010, 0, R - 1010, true);
}

TEST_F(LoopbackTest, WritesAcrossTheRingEndWrapAndReadBack) {
    write(R - 100, 300);
    const auto got = read(static_cast<Float64>(R - 100), 300);
    expectFrames(got, R - 100, 0, 300, true);
}

TEST_F(LoopbackTest, ABlockLongerThanTheRingKeepsItsLastFrames) {
    write(10, 70000);
    EXPECT_EQ(loop.writeEnd(), 70010);
    const SInt64 keptFrom = 70010 - R;
    expectFrames(read(10.0, keptFrom - 10), 10, 0, keptFrom - 10, false);
    expectFrames(read(static_cast<Float64>(keptFrom), R), keptFrom, 0, R, true);
}

TEST_F(LoopbackTest, EarlierWritesReplaceFramesWithoutMovingWriteEnd) {
    write(0, 2048);
    std::vector<Float32> ones(512 * 2, 0.5f);
    loop.OnWriteMixedOutput(*stream, 0, 256.0, ones.data(), 512 * 8);
    EXPECT_EQ(loop.writeEnd(), 2048);
    const auto got = read(0.0, 2048);
    expectFrames(got, 0, 0, 256, true);
    EXPECT_EQ(got[256 * 2], 0.5f);
    EXPECT_EQ(got[767 * 2 + 1], 0.5f);
    expectFrames(got, 0, 768, 2048, true);
}

TEST_F(LoopbackTest, ShortOddNegativeAndUnusableWritesChangeNothingTheyShouldNot) {
    write(0, 512);
    write(512.0, 1, 7);                                      // less than one frame
    write(-512.0, 512, 512 * 8);                             // negative sample time
    write(std::numeric_limits<Float64>::quiet_NaN(), 8, 64); // not a sample time
    write(std::numeric_limits<Float64>::infinity(), 8, 64);
    write(1e300, 8, 64);
    EXPECT_EQ(loop.writeEnd(), 512);
    write(512.0, 2, 2 * 8 + 5); // a ragged tail is ignored; the whole frames count
    EXPECT_EQ(loop.writeEnd(), 514);
    expectFrames(read(0.0, 514), 0, 0, 514, true);
    // -0.5 truncates to sample time 0, which is not negative.
    write(-0.5, 4, 32);
    expectFrames(read(0.0, 4), 0, 0, 4, true);
}

TEST_F(LoopbackTest, ShortAndUnusableReadsAreZeroed) {
    write(0, 512);
    std::vector<Float32> buffer(4, 7.0f);
    loop.OnReadClientInput(client, *stream, 0, 0.0, buffer.data(), 7);
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(buffer.data())[6], 0);
    EXPECT_EQ(buffer[2], 7.0f); // nothing beyond the byte count is touched
    expectFrames(read(std::numeric_limits<Float64>::quiet_NaN(), 16), 0, 0, 16, false);
    // Whole frames are served and the ragged tail cleared.
    const auto got = read(0.0, 16, 4);
    expectFrames(got, 0, 0, 16, true);
}

TEST_F(LoopbackTest, StartOfIOForgetsEverythingStored) {
    write(0, 4096);
    EXPECT_EQ(loop.OnStartIO(), noErr);
    EXPECT_EQ(loop.writeEnd(), 0);
    expectFrames(read(0.0, 4096), 0, 0, 4096, false);
    // Even once writing resumes, sample times of the earlier session stay silent.
    write(3000, 10);
    expectFrames(read(0.0, 3000), 0, 0, 3000, false);
}

} // namespace

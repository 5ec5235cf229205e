#include "ToneInput.h"

#include <CoreAudio/HostTime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace audiocore {
namespace {

std::atomic<UInt64> fakeNow{0};
UInt64 fakeClock() {
    return fakeNow.load();
}

// A tone driven by a fake uptime clock that only the test moves.
class Tone : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 5'000'000'000;
        coreaudio::installUptimeClock(&fakeClock);
    }
    void TearDown() override { coreaudio::installUptimeClock(nullptr); }
    static void advanceMs(double ms) { fakeNow += static_cast<UInt64>(ms * 1e6); }
    int read(int maxFrames) {
        buffer.assign(static_cast<size_t>(std::max(maxFrames, 0)), 9.0f);
        return tone->read(buffer.data(), maxFrames);
    }

    std::shared_ptr<MixInput> input = std::make_shared<ToneInput>(440.0, -18.0);
    ToneInput* tone = static_cast<ToneInput*>(input.get());
    std::vector<float> buffer;
};

TEST_F(Tone, DeliversNothingUntilArmedAndReadOnce) {
    EXPECT_EQ(input->sampleRate(), 48000.0);
    EXPECT_EQ(input->channels(), 1);
    advanceMs(100);
    EXPECT_EQ(read(4096), 0);
    input->start();
    advanceMs(100);
    EXPECT_EQ(read(4096), 0); // starts the clock
    EXPECT_EQ(read(4096), 0);
    EXPECT_EQ(buffer[0], 9.0f); // nothing written
    advanceMs(10);
    EXPECT_EQ(read(4096), 480);
    advanceMs(10);
    EXPECT_EQ(read(4096), 480);
}

TEST_F(Tone, DeliversExactlyWhatIsDueHoweverItIsRead) {
    input->start();
    read(1);
    advanceMs(250);
    EXPECT_EQ(read(4096), 4096);
    EXPECT_EQ(read(4096), 4096);
    EXPECT_EQ(read(4096), 3808);
    EXPECT_EQ(read(4096), 0);
    advanceMs(10);
    EXPECT_EQ(read(100), 100);
    advanceMs(1);
    EXPECT_EQ(read(4096), 380 + 48);
    EXPECT_EQ(read(0), 0);
    EXPECT_EQ(read(-5), 0);
    EXPECT_EQ(tone->produced(), 12000 + 480 + 48);
}

// Like a device's ring, a tone holds at most 0.25 s for a reader that comes late; what is older is
// skipped, with the phase moved on as if it had been played.
TEST_F(Tone, OwesALateReaderAtMostAQuarterOfASecond) {
    input->start();
    read(1);
    advanceMs(10'000);
    int64_t delivered = 0;
    for (int got = read(4096); got > 0; got = read(4096)) {
        delivered += got;
    }
    EXPECT_EQ(delivered, 12000);
    EXPECT_EQ(tone->produced(), 480000);
    const double step = 2 * M_PI * 440 / 48000;
    EXPECT_NEAR(tone->phase(), std::fmod(480000 * step, 2 * M_PI), 1e-6);
}

// A reader that can take only `room` more frames has the tone skip all but the newest `keep` of what is
// due, as a cut of its backlog would: nothing is made for the skipped frames, and the sine goes on where
// it would have been.
TEST_F(Tone, SkipsWhatAReaderWouldCutAsIfItHadBeenDelivered) {
    input->skipBeyond(0, 0); // nothing is due before the start
    input->start();
    read(1);
    input->skipBeyond(0, 0);
    EXPECT_EQ(tone->produced(), 0);
    advanceMs(200);
    input->skipBeyond(9600, 100); // all 9600 due fit
    EXPECT_EQ(tone->produced(), 0);
    input->skipBeyond(9599, 100);
    EXPECT_EQ(tone->produced(), 9500);
    ASSERT_EQ(read(4096), 100);
    // Frame 9500 of a 440 Hz sine at 48 kHz starts the read.
    EXPECT_NEAR(buffer[0], tone->amplitude() * std::sin(2 * std::numbers::pi * 440 * 9500 / 48000), 1e-6);
    EXPECT_GE(tone->phase(), 0.0);
    EXPECT_LE(tone->phase(), 2 * std::numbers::pi);
    advanceMs(10);
    input->skipBeyond(0, 1000); // keeps no more than is due
    EXPECT_EQ(read(4096), 480);
}

TEST_F(Tone, IsASineAtTheRequestedLevelWithABoundedPhase) {
    input->start();
    read(1);
    advanceMs(250);
    ASSERT_EQ(read(12000), 12000);
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(tone->amplitude(), static_cast<float>(std::pow(10.0, -0.9)));
    float peak = 0;
    for (float s : buffer) {
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_NEAR(peak, 0.12589, 1e-4);
    EXPECT_LE(peak, tone->amplitude());
    // Frame 100 of a 440 Hz sine at 48 kHz.
    EXPECT_NEAR(buffer[100], tone->amplitude() * std::sin(2 * std::numbers::pi * 440 * 100 / 48000), 1e-6);
    // Every frame of the read, the last of 12,000 as exactly as the first.
    double worst = 0;
    for (int j = 0; j < 12000; ++j)
        worst =
            std::max(worst, std::abs(buffer[std::size_t(j)] -
                                     tone->amplitude() * std::sin(2 * std::numbers::pi * 440 * j / 48000)));
    EXPECT_LT(worst, 1e-6);
    for (int second = 0; second < 30; ++second) {
        advanceMs(1000);
        read(48000);
        EXPECT_GE(tone->phase(), 0.0);
        EXPECT_LE(tone->phase(), 2 * std::numbers::pi);
    }
}

TEST_F(Tone, CloseDisarmsAndForgetsTheStartButKeepsThePhase) {
    input->start();
    read(1);
    advanceMs(10);
    read(4096);
    const double phase = tone->phase();
    input->close();
    input->close();
    advanceMs(10);
    EXPECT_EQ(read(4096), 0);
    EXPECT_EQ(tone->phase(), phase);
    EXPECT_EQ(tone->produced(), 480);
}

} // namespace
} // namespace audiocore

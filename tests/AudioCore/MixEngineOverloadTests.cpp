// An engine whose patch is more than the mixer can mix in real time: the mixer thread hands the lock
// to the main thread between blocks, so every operation is answered after about one block; it skips
// what it can no longer mix in time and reports it; and it stops promptly.
#include "MixEngine.h"
#include "MixEngineTestSupport.h"
#include "ToneInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace audiocore;

namespace {

// Takes 20 ms of the mixer's time in every block, four times the 5.3 ms that a block of 256 frames
// lasts: a patch far beyond what the machine can mix. Counts the blocks it has been asked for.
class SlowInput final : public MixInput {
public:
    double sampleRate() const override { return 48000; }
    int channels() const override { return 2; }
    void start() override {}
    int read(float*, int) override {
        blocks_.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
    }
    void close() override {}

    int64_t blocks() const { return blocks_.load(); }

private:
    std::atomic<int64_t> blocks_{0};
};

// The test tone, counting the frames it makes.
class CountedTone final : public MixInput {
public:
    double sampleRate() const override { return tone_.sampleRate(); }
    int channels() const override { return tone_.channels(); }
    void start() override { tone_.start(); }
    int read(float* into, int maxFrames) override {
        const int got = tone_.read(into, maxFrames);
        made_ += got;
        return got;
    }
    void skipBeyond(int64_t room, int64_t keep) override { tone_.skipBeyond(room, keep); }
    void close() override { tone_.close(); }

    int64_t made() const { return made_; }

private:
    ToneInput tone_{440.0, -18.0};
    int64_t made_ = 0;
};

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MixEngineOverloadTest, AnOverloadedMixerAnswersEveryOperationWithinABlockAndReportsWhatItSkipped) {
    mixtest::ManualClock clock;
    MixEngine engine;
    auto input = std::make_shared<SlowInput>();
    const Uuid source = engine.addSource("slow", input);
    const Uuid output = engine.addOutput("ring", std::make_shared<mixtest::FakePlayback>(48000, 2));
    const Uuid recorder = engine.addRecorder("Recorder");
    engine.start();

    // 0.2 s of audio is due: a pass of 38 blocks, 0.76 s under the old whole-pass lock.
    clock.advance(200'000'000);
    ASSERT_TRUE(waitFor([&] { return input->blocks() > 0; }));

    // Each operation from this thread waits for the block in progress and no more: the block counter
    // moves by at most that block and the one the mixer starts as the operation leaves.
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"snapshot", [&] { (void)engine.snapshot(); }},
        {"setGain", [&] { engine.setGain(source, -6); }},
        {"connect", [&] { engine.connect(source, output); }},
        {"setOutputMuted", [&] { engine.setOutputMuted(output, true); }},
        {"addRecorder", [&] { engine.addRecorder("Another"); }},
        {"removeOutput", [&] { engine.removeOutput(recorder); }},
    };
    for (const auto& [name, operation] : operations) {
        const int64_t before = input->blocks();
        operation();
        EXPECT_LE(input->blocks() - before, 2) << name << " waited for the whole pass";
    }

    // The mixer falls ever further behind the clock: what is more than 0.2 s late is skipped, and said.
    clock.advance(1'000'000'000);
    ASSERT_TRUE(waitFor([&] { return engine.snapshot().droppedFrames > 0; }));
    EXPECT_LE(engine.snapshot().droppedFrames, 48000 + 9600);

    // Stopping waits for the block in progress, not for the pass.
    clock.advance(200'000'000);
    const int64_t before = input->blocks();
    ASSERT_TRUE(waitFor([&] { return input->blocks() > before; }));
    const int64_t stopping = input->blocks();
    engine.stop();
    EXPECT_LE(input->blocks() - stopping, 2);
    EXPECT_FALSE(engine.snapshot().running);
}

// A mixer a second late skips what it can no longer mix in time, and makes of a tone only what it keeps:
// the 40 ms it needs, not the quarter of a second the tone owes, which a cut would throw away.
TEST(MixEngineOverloadTest, ALateMixerMakesOfATestToneOnlyWhatItKeeps) {
    mixtest::ManualClock clock;
    MixEngine engine;
    auto tone = std::make_shared<CountedTone>();
    tone->start();
    engine.addSource("tone", tone);
    engine.addOutput("ring", std::make_shared<mixtest::FakePlayback>(48000, 2));
    engine.startWithoutThread();
    clock.advance(3'000'000);
    engine.runPass(); // the tone's first read starts its clock
    ASSERT_EQ(tone->made(), 0);

    clock.advance(1'000'000'000);
    engine.runPass();
    EXPECT_GT(engine.snapshot().droppedFrames, 0);
    EXPECT_EQ(tone->made(), 1920);
}

} // namespace

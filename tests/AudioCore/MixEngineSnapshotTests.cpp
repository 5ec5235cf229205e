// The engine's report as the model takes it 30 times a second: into a report it keeps, which a steady
// patch fills without allocating. Allocations are counted by replacing the global operator new in this
// test program, on the calling thread only, so that the mixer thread's own work does not count.
#include "MixEngine.h"
#include "MixEngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

namespace {

thread_local bool counting = false;
thread_local int64_t allocations = 0;

void* allocate(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The allocations that `body` makes on this thread.
template <typename Body>
int64_t allocationsOf(Body body) {
    allocations = 0;
    counting = true;
    body();
    counting = false;
    return allocations;
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace audiocore;
namespace fs = std::filesystem;

class MixEngineSnapshotTest : public ::testing::Test {
protected:
    void TearDown() override {
        engine.reset();
        fs::remove_all(folder);
    }

    // Every kind of field a report carries, with texts too long to sit inside their string objects:
    // names, cables, chosen channels, a recording's file and a problem.
    void buildPatch() {
        const Uuid tone = engine->addTone(440, -18);
        const Uuid input = engine->addSource("An input with a rather long name",
                                             std::make_shared<mixtest::FakeInput>(44100, 2));
        engine->setSourceChannels(input, {1, 0});
        for (int k = 0; k < 3; ++k) {
            const Uuid output = engine->addOutput("An output with a rather long name " + std::to_string(k),
                                                  std::make_shared<mixtest::FakePlayback>(48000, 2));
            engine->connect(tone, output);
            engine->connect(input, output);
            engine->setOutputChannels(output, {0, 1});
        }
        recorder = engine->addRecorder("A recorder with a rather long name");
        engine->connect(tone, recorder);
        engine->startRecording(recorder, folder / "a folder whose path is long enough", SampleFormat::int24);
    }

    fs::path folder = fs::temp_directory_path() / ("snapshot-" + Uuid::random().string());
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    Uuid recorder;
};

TEST_F(MixEngineSnapshotTest, ASteadyPatchIsReportedWithoutAllocatingWhileTheMixerRuns) {
    buildPatch();
    engine->start();
    MixSnapshot report;
    engine->snapshot(report); // the first report makes its lists and texts
    engine->snapshot(report);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(allocationsOf([&] { engine->snapshot(report); }), 0) << "report " << k;
    }
    EXPECT_EQ(report.sources.size(), 2u);
    EXPECT_EQ(report.outputs.size(), 4u);
    EXPECT_EQ(report.outputs[0].sources.size(), 2u);
    EXPECT_TRUE(report.outputs[3].recordingFile);
    engine->stop();
}

// A report that is reused still tells exactly what a fresh one tells, after every kind of change.
TEST_F(MixEngineSnapshotTest, AReusedReportEqualsAFreshOneAfterThePatchChanges) {
    buildPatch();
    MixSnapshot reused;
    engine->snapshot(reused);
    const auto same = [&] {
        engine->snapshot(reused);
        EXPECT_EQ(reused, engine->snapshot()); // nothing mixes in between: no peaks either way
    };
    const Uuid first = reused.sources[0].id;
    engine->removeSource(first);
    same();
    engine->addTone(550, -6);
    engine->setOutputChannels(reused.outputs[1].id, {});
    engine->disconnect(reused.sources[0].id, reused.outputs[0].id);
    same();
    engine->stopRecording(recorder);
    same();
    EXPECT_FALSE(reused.outputs[3].recordingFile);
    engine->removeOutput(reused.outputs[0].id);
    same();
}

// Peaks are the maxima since the previous report, whoever took it, into whatever report.
TEST_F(MixEngineSnapshotTest, PeaksAreResetByEveryReport) {
    mixtest::ManualClock clock;
    engine->addTone(440, -6);
    engine->startWithoutThread();
    const auto run = [&] {
        for (int k = 0; k < 40; ++k) {
            clock.advance(3'000'000);
            engine->runPass();
        }
    };
    run();
    MixSnapshot kept;
    engine->snapshot(kept);
    EXPECT_GT(kept.sources[0].peak[0], 0.4f);
    engine->snapshot(kept);
    EXPECT_EQ(kept.sources[0].peak[0], 0.0f);
    run();
    EXPECT_GT(engine->snapshot().sources[0].peak[0], 0.4f);
    engine->snapshot(kept);
    EXPECT_EQ(kept.sources[0].peak[0], 0.0f) << "the fresh report took the peak";
}

} // namespace

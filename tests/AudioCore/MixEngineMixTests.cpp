// The mix pass, the mixer clock and recording, driven pass by pass on a manual clock with fake inputs
// and bare playback rings.
#include "FileSizeLimit.h"
#include "MixEngine.h"
#include "MixEngineTestSupport.h"
#include "SoundAge.h"
#include "WavError.h"

#include <host/WavReader.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

using namespace audiocore;
using mixtest::FakeInput;
using mixtest::FakePlayback;

namespace fs = std::filesystem;

namespace {

class MixEngineMixTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("mixengine-" + Uuid::random().string());
        engine->startWithoutThread();
    }
    void TearDown() override {
        engine.reset();
        fs::remove_all(folder);
    }

    std::shared_ptr<FakeInput> addInput(double rate, int channels, double ppm = 0.0) {
        auto input = std::make_shared<FakeInput>(rate, channels, ppm);
        lastSource = engine->addSource("fake", input);
        return input;
    }
    std::shared_ptr<FakePlayback> addPlayback(double rate, int channels) {
        auto playback = std::make_shared<FakePlayback>(rate, channels);
        lastOutput = engine->addOutput("ring", playback);
        playbacks.push_back({playback, 0});
        return playback;
    }

    // Runs the mixer for `seconds` in passes 3 ms apart; the fake devices play at their own pace.
    void run(double seconds) {
        const auto steps = static_cast<int64_t>(std::llround(seconds / 0.003));
        for (int64_t i = 0; i < steps; ++i) {
            clock.advance(3'000'000);
            elapsed += 0.003;
            for (auto& [playback, played] : playbacks) {
                const auto due = static_cast<int64_t>(std::floor(elapsed * playback->sampleRate()));
                playback->drain(due - played);
                played = due;
            }
            engine->runPass();
        }
    }

    const MixSourceStatus& sourceStatus(const MixSnapshot& snap, const Uuid& id) {
        for (const auto& s : snap.sources) {
            if (s.id == id) {
                return s;
            }
        }
        throw std::runtime_error("no such source");
    }
    const MixOutputStatus& outputStatus(const MixSnapshot& snap, const Uuid& id) {
        for (const auto& o : snap.outputs) {
            if (o.id == id) {
                return o;
            }
        }
        throw std::runtime_error("no such output");
    }

    // A new recorder that hears a tone and has recorded it into `folder` for a second; returns its file.
    fs::path recordAToneForASecond(Uuid& recorder, SampleFormat format) {
        const Uuid tone = engine->addTone(440, -18);
        recorder = engine->addRecorder("Recorder");
        engine->connect(tone, recorder);
        const fs::path file = engine->startRecording(recorder, folder, format);
        run(1.0);
        return file;
    }
    // The stereo frames a WAV file holds. A recording of the tone has no gap: after the first 0.2 s
    // (the tone starting up) no 0.1 s of it is silent.
    static std::size_t framesIn(const fs::path& file) {
        std::string error;
        const auto audio = host::WavReader::read(file.string(), error);
        EXPECT_TRUE(audio) << error;
        if (!audio) {
            return 0;
        }
        std::size_t silent = 0;
        for (std::size_t k = 2 * 9600; k < audio->samples.size(); ++k) {
            silent = audio->samples[k] == 0.0f ? silent + 1 : 0;
            EXPECT_LT(silent, 2u * 4800) << file << " has a gap ending at frame " << k / 2;
            if (silent >= 2 * 4800) {
                break;
            }
        }
        return audio->samples.size() / 2;
    }
    // Waits for the copies that put lost recordings back: stopping the engine does.
    void finishCopies() {
        engine->stop();
        engine->startWithoutThread();
    }

    mixtest::ManualClock clock;
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    std::vector<std::pair<std::shared_ptr<FakePlayback>, int64_t>> playbacks;
    double elapsed = 0.0;
    Uuid lastSource;
    Uuid lastOutput;
    fs::path folder;
};

TEST_F(MixEngineMixTest, OutputsWithoutSourcesPlaySilenceAndKeepZeroPeaks) {
    auto playback = addPlayback(48000, 2);
    const Uuid recorder = engine->addRecorder("Recorder");
    run(0.5);
    const MixSnapshot snap = engine->snapshot();
    for (const auto& output : snap.outputs) {
        EXPECT_EQ(output.peak[0], 0.0f);
        EXPECT_EQ(output.peak[1], 0.0f);
    }
    EXPECT_TRUE(outputStatus(snap, recorder).connected);
    ASSERT_EQ(playback->lastFrame().size(), 2u);
    EXPECT_EQ(playback->lastFrame()[0], 0.0f);
    EXPECT_EQ(playback->underruns(), 0u);
}

TEST_F(MixEngineMixTest, NewInputIsSilentUntilItsBacklogReaches40ms) {
    addInput(44100, 2);
    run(0.030);
    EXPECT_EQ(sourceStatus(engine->snapshot(), lastSource).peak[0], 0.0f);
    run(0.020);
    const MixSourceStatus status = sourceStatus(engine->snapshot(), lastSource);
    // The step up from the resampler's silent history frame overshoots a little.
    EXPECT_NEAR(status.peak[0], 0.1f, 0.001f);
    EXPECT_NEAR(status.peak[1], 0.2f, 0.002f);
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.deviceChannels, 2);
}

TEST_F(MixEngineMixTest, BurstIsCutBackToTargetInOneBlockAndTheControllerRestarts) {
    auto input = addInput(48000, 2);
    run(2.0);
    EXPECT_NEAR(sourceStatus(engine->snapshot(), lastSource).latencyMS, 40.0, 3.0);
    input->burst(9600); // 200 ms at once
    run(0.003);
    const MixSourceStatus status = sourceStatus(engine->snapshot(), lastSource);
    EXPECT_NEAR(status.latencyMS, 40.0, 6.0);
    // A restarted controller has measured once: its correction is the proportional term alone.
    EXPECT_LT(std::abs(status.driftPPM), 100.0);
}

// An input stalls for 9 s, then catches up on what it owed in four floods, one pass apart, before it
// runs at its pace again (a capture ring fills so when its device comes back). Each flood is older
// sound than the next: the engine throws it away and plays only live sound once the floods end.
TEST_F(MixEngineMixTest, AnInputThatCatchesUpAfterAStallPlaysOnlyLiveSound) {
    auto input = addInput(48000, 1);
    input->keepFrames();
    input->setCounter();
    const Uuid recorder = engine->addRecorder("Recorder");
    engine->connect(lastSource, recorder);
    const fs::path file = engine->startRecording(recorder, folder, SampleFormat::float32);
    run(2.0);
    input->setStalled(true);
    run(9.0);
    for (int flood = 0; flood < 4; ++flood) {
        input->catchUp(9 * 48000 / 3); // the last one brings only what is left
        run(0.003);
    }
    run(2.0);
    ASSERT_EQ(engine->stopRecording(recorder), file);

    std::string error;
    const auto audio = host::WavReader::read(file.string(), error);
    ASSERT_TRUE(audio) << error;
    std::vector<float> left;
    for (std::size_t k = 0; k + 1 < audio->samples.size(); k += 2) {
        left.push_back(audio->samples[k]);
    }
    // Sample v is frame v - 1 of the input, which runs at the mix's rate.
    const auto lags = mixtest::lagsOf(left, 0.5f, [](float v) { return static_cast<double>(v) - 1; });
    const mixtest::LateSound late = mixtest::lateSound(lags, 48000, 2 * 48000, 0.1 * 48000);
    EXPECT_GT(late.live, 0.0) << "the input was heard before the stall";
    EXPECT_EQ(late.old, 0) << "frames up to " << late.worst / 48000 << " s older than live sound";
    EXPECT_GT(late.heard, 48000) << "the input is heard again after the floods";
}

TEST_F(MixEngineMixTest, DropoutsCountOnlyAfterTheTwoSecondGrace) {
    auto early = addInput(48000, 1);
    const Uuid earlyID = lastSource;
    auto late = addInput(48000, 1);
    const Uuid lateID = lastSource;
    run(1.0);
    early->setStalled(true); // runs dry within its grace
    run(0.5);
    early->setStalled(false);
    run(2.0);
    late->setStalled(true); // runs dry well after its grace
    run(0.5);
    late->setStalled(false);
    run(0.5);
    const MixSnapshot snap = engine->snapshot();
    EXPECT_EQ(sourceStatus(snap, earlyID).dropouts, 0);
    EXPECT_EQ(sourceStatus(snap, lateID).dropouts, 1); // one per stall: it waits to prime again
}

struct ChannelCase {
    const char* what;
    int inputChannels;
    std::vector<int> sourceChannels;
    int deviceChannels;
    std::vector<int> outputChannels;
    std::vector<float> expected; // the device frame
};

class MixEngineChannelTest : public MixEngineMixTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(MixEngineChannelTest, ChoosesChannels) {
    const ChannelCase& c = GetParam();
    addInput(48000, c.inputChannels);
    auto playback = addPlayback(48000, c.deviceChannels);
    engine->connect(lastSource, lastOutput);
    engine->setSourceChannels(lastSource, c.sourceChannels);
    engine->setOutputChannels(lastOutput, c.outputChannels);
    run(0.5);
    ASSERT_EQ(playback->lastFrame().size(), c.expected.size());
    for (std::size_t j = 0; j < c.expected.size(); ++j) {
        EXPECT_NEAR(playback->lastFrame()[j], c.expected[j], 1e-6) << c.what << ", channel " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MixEngineChannelTest,
    ::testing::Values(
        ChannelCase{"default stereo", 2, {}, 2, {}, {0.1f, 0.2f}},
        ChannelCase{"invalid source channel falls back", 2, {3}, 2, {}, {0.1f, 0.2f}},
        ChannelCase{"one source channel feeds both sides", 2, {1}, 2, {}, {0.2f, 0.2f}},
        ChannelCase{"two source channels in order", 4, {3, 0}, 2, {}, {0.4f, 0.1f}},
        ChannelCase{"mono input on both sides", 1, {}, 2, {}, {0.1f, 0.1f}},
        ChannelCase{"one output channel: left there, right dropped", 2, {}, 2, {1}, {0.0f, 0.1f}},
        ChannelCase{"one output channel: left there, right next", 2, {}, 4, {1}, {0.0f, 0.1f, 0.2f, 0.0f}},
        ChannelCase{"mono device plays the average", 2, {}, 1, {}, {0.15f}},
        ChannelCase{"same channel twice carries left", 2, {}, 2, {0, 0}, {0.1f, 0.0f}},
        ChannelCase{"invalid output channels are ignored", 2, {}, 2, {7, -1}, {0.1f, 0.2f}}));

TEST_F(MixEngineMixTest, GainsFollowTheDecibelRule) {
    addInput(48000, 2);
    auto playback = addPlayback(48000, 2);
    engine->connect(lastSource, lastOutput);
    engine->setGain(lastSource, 6.0);
    engine->setOutputGain(lastOutput, -6.0);
    run(0.5);
    EXPECT_NEAR(playback->lastFrame()[0], 0.1f * 1.99526f * 0.50119f, 1e-5);
    engine->setGain(lastSource, -60.0);
    run(0.1);
    EXPECT_EQ(playback->lastFrame()[0], 0.0f);
}

TEST_F(MixEngineMixTest, MutedSourceConsumesItsInputButAddsNothing) {
    addInput(48000, 2);
    addPlayback(48000, 2);
    engine->connect(lastSource, lastOutput);
    engine->setMuted(lastSource, true);
    run(1.0);
    const MixSnapshot snap = engine->snapshot();
    EXPECT_EQ(sourceStatus(snap, lastSource).peak[0], 0.0f);
    EXPECT_EQ(outputStatus(snap, lastOutput).peak[0], 0.0f);
    EXPECT_LT(sourceStatus(snap, lastSource).latencyMS, 50.0); // the backlog does not grow
}

TEST_F(MixEngineMixTest, MutedOutputKeepsZeroPeaksWhileOthersMeter) {
    addInput(48000, 2);
    const Uuid source = lastSource;
    addPlayback(48000, 2);
    const Uuid muted = lastOutput;
    addPlayback(48000, 2);
    engine->connect(source, muted);
    engine->connect(source, lastOutput);
    engine->setOutputMuted(muted, true);
    run(0.5);
    const MixSnapshot snap = engine->snapshot();
    EXPECT_EQ(outputStatus(snap, muted).peak[0], 0.0f);
    EXPECT_FLOAT_EQ(outputStatus(snap, lastOutput).peak[1], 0.2f);
    EXPECT_EQ(outputStatus(engine->snapshot(), lastOutput).peak[1], 0.0f) << "peaks reset by the snapshot";
}

// Outputs that hear the same sources add them up once per block and scale that sum each by its own
// gain. Each must still get, bit for bit, what an output summing alone gets: here a twin that also hears
// a muted source of its own, whose silence changes no sum but makes the twin's sources differ from
// every other output's. Sharing: a device output with a gain, one muted for a while, and a recorder.
TEST_F(MixEngineMixTest, OutputsHearingTheSameSourcesGetWhatOutputsSummingAloneGet) {
    addInput(44100, 2, +120)->setNoise(7);
    const Uuid left = lastSource;
    addInput(96000, 1, -80)->setNoise(8);
    const Uuid right = lastSource;
    struct Pair {
        Uuid shared;
        Uuid alone;
    };
    auto pair = [&](auto add) {
        Pair p{add(), add()};
        addInput(48000, 2);
        engine->setMuted(lastSource, true);
        for (const Uuid& source : {left, right}) {
            engine->connect(source, p.shared);
            engine->connect(source, p.alone);
        }
        engine->connect(lastSource, p.alone);
        return p;
    };
    std::vector<std::shared_ptr<FakePlayback>> devices;
    auto device = [&] {
        devices.push_back(addPlayback(44100, 2));
        return lastOutput;
    };
    auto recorder = [&] { return engine->addRecorder("Recorder"); };
    const Pair gained = pair(device);
    const Pair muted = pair(device);
    const Pair recorders = pair(recorder);
    for (const Uuid& id : {gained.shared, gained.alone}) {
        engine->setOutputGain(id, -4.5);
    }
    const fs::path sharedFile =
        engine->startRecording(recorders.shared, folder / "shared", SampleFormat::float32);
    const fs::path aloneFile =
        engine->startRecording(recorders.alone, folder / "alone", SampleFormat::float32);
    for (const bool mute : {true, false}) {
        engine->setOutputMuted(muted.shared, mute);
        engine->setOutputMuted(muted.alone, mute);
        run(0.3);
    }
    EXPECT_EQ(devices[0]->digest(), devices[1]->digest());
    EXPECT_EQ(devices[2]->digest(), devices[3]->digest());
    EXPECT_NE(devices[0]->digest(), devices[2]->digest());
    const MixSnapshot snap = engine->snapshot();
    for (const Pair& p : {gained, muted, recorders}) {
        EXPECT_EQ(outputStatus(snap, p.shared).peak, outputStatus(snap, p.alone).peak);
    }
    engine->stopRecording(recorders.shared);
    engine->stopRecording(recorders.alone);
    std::string error;
    const auto sharedAudio = host::WavReader::read(sharedFile.string(), error);
    const auto aloneAudio = host::WavReader::read(aloneFile.string(), error);
    ASSERT_TRUE(sharedAudio && aloneAudio) << error;
    EXPECT_EQ(sharedAudio->samples.size(), 2u * 28800);
    EXPECT_EQ(sharedAudio->samples, aloneAudio->samples);
}

// A stereo device that lends its ring's room gets, sample for sample, what one written to through its ring
// gets: however the room is cut at the ring's end, and when the ring is too full to take a block.
TEST_F(MixEngineMixTest, AnOutputMadeInPlaceGetsWhatAnOutputWrittenToGets) {
    addInput(44100, 2, +120)->setNoise(3);
    const Uuid source = lastSource;
    struct Case {
        int firstRun;
        int64_t capacity;
    };
    const Case cases[] = {{1, 96000}, {37, 96000}, {1 << 20, 96000}, {37, 2000}, {37, 100}};
    std::vector<std::pair<std::shared_ptr<FakePlayback>, std::shared_ptr<FakePlayback>>> pairs;
    for (const Case& c : cases) {
        auto written = addPlayback(48000, 2);
        engine->connect(source, lastOutput);
        auto lent = addPlayback(48000, 2);
        engine->connect(source, lastOutput);
        lent->lendRoom(c.firstRun);
        written->setCapacity(c.capacity);
        lent->setCapacity(c.capacity);
        pairs.emplace_back(written, lent);
    }
    run(1.0);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        SCOPED_TRACE(::testing::Message()
                     << "first run " << cases[k].firstRun << ", ring of " << cases[k].capacity << " frames");
        EXPECT_GT(pairs[k].second->commits(), 0);
        EXPECT_EQ(pairs[k].first->digest(), pairs[k].second->digest());
        EXPECT_EQ(pairs[k].first->queuedFrames(), pairs[k].second->queuedFrames());
    }
}

TEST_F(MixEngineMixTest, DriftingStreamsSettleNearTheirTarget) {
    addInput(44100, 2, +300);
    auto playback = addPlayback(96000, 2);
    engine->connect(lastSource, lastOutput);
    run(120.0);
    const MixSnapshot snap = engine->snapshot();
    // Measured after the pass took its 3 ms out of the source and before the device played its 3 ms.
    EXPECT_NEAR(sourceStatus(snap, lastSource).latencyMS, 40.0, 4.0);
    EXPECT_NEAR(outputStatus(snap, lastOutput).latencyMS, 40.0, 4.0);
    EXPECT_NEAR(sourceStatus(snap, lastSource).smoothedLatencyMS, 40.0, 1.0);
    EXPECT_NEAR(outputStatus(snap, lastOutput).smoothedLatencyMS, 40.0, 1.0);
    EXPECT_EQ(sourceStatus(snap, lastSource).sampleRate, 44100.0);
    EXPECT_EQ(outputStatus(snap, lastOutput).sampleRate, 96000.0);
    EXPECT_EQ(sourceStatus(snap, lastSource).dropouts, 0);
    EXPECT_EQ(playback->underruns(), 0u);
}

// --- Mixer clock ---

TEST_F(MixEngineMixTest, RestartCutsTheBacklogThatPiledUpWhileStopped) {
    addInput(48000, 2);
    run(1.0);
    engine->stop();
    EXPECT_FALSE(engine->snapshot().running);
    clock.advance(2'000'000'000); // the input keeps capturing while nothing mixes
    engine->startWithoutThread();
    run(0.003);
    EXPECT_NEAR(sourceStatus(engine->snapshot(), lastSource).latencyMS, 40.0, 4.0);
    run(1.0);
    EXPECT_EQ(sourceStatus(engine->snapshot(), lastSource).dropouts, 0);
}

TEST_F(MixEngineMixTest, LatePassMixesAtMost9600FramesAndSkipsTheRest) {
    engine->addTone(440, -18);
    const Uuid recorder = engine->addRecorder("Recorder");
    engine->connect(engine->snapshot().sources[0].id, recorder);
    engine->startRecording(recorder, folder, SampleFormat::float32);
    run(1.0);
    const double before = outputStatus(engine->snapshot(), recorder).recordedSeconds;
    clock.advance(1'000'000'000); // the process was suspended for a second
    engine->runPass();
    const double after = outputStatus(engine->snapshot(), recorder).recordedSeconds;
    EXPECT_DOUBLE_EQ((after - before) * 48000.0, 9600.0);
}

TEST_F(MixEngineMixTest, RecordingHolds48000FramesPerSecondAndStopLeavesAValidFile) {
    const Uuid tone = engine->addTone(440.9, -18);
    const Uuid recorder = engine->addRecorder("Recorder");
    engine->connect(tone, recorder);
    const fs::path file = engine->startRecording(recorder, folder / "new" / "folder", SampleFormat::int24);
    EXPECT_TRUE(file.filename().string().starts_with("Recording "));
    run(10.0);
    const MixOutputStatus status = outputStatus(engine->snapshot(), recorder);
    EXPECT_NEAR(status.recordedSeconds * 48000.0, 480000.0, 256.0);
    EXPECT_EQ(status.recordingFile, file);
    engine->stop(); // finishes the recording
    const MixOutputStatus stopped = outputStatus(engine->snapshot(), recorder);
    EXPECT_EQ(stopped.recording, RecorderState::idle);
    EXPECT_FALSE(stopped.recordingFile);
    EXPECT_EQ(stopped.recordedSeconds, status.recordedSeconds);
    std::string error;
    const auto audio = host::WavReader::read(file.string(), error);
    ASSERT_TRUE(audio) << error;
    EXPECT_EQ(audio->channels, 2u);
    EXPECT_EQ(audio->samples.size() / 2,
              static_cast<std::size_t>(std::llround(status.recordedSeconds * 48000)));
    float peak = 0;
    for (const float s : audio->samples) {
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_NEAR(peak, 0.1259f, 0.001f);
}

TEST_F(MixEngineMixTest, PausedRecorderMetersButAppendsNothing) {
    const Uuid tone = engine->addTone(440, -18);
    const Uuid recorder = engine->addRecorder("Recorder");
    engine->connect(tone, recorder);
    engine->startRecording(recorder, folder, SampleFormat::float32);
    run(1.0);
    engine->pauseRecording(recorder);
    const double atPause = outputStatus(engine->snapshot(), recorder).recordedSeconds;
    run(1.0);
    const MixOutputStatus paused = outputStatus(engine->snapshot(), recorder);
    EXPECT_EQ(paused.recording, RecorderState::paused);
    EXPECT_EQ(paused.recordedSeconds, atPause);
    EXPECT_GT(paused.peak[0], 0.1f);
    engine->resumeRecording(recorder);
    run(1.0);
    EXPECT_GT(outputStatus(engine->snapshot(), recorder).recordedSeconds, atPause + 0.9);
}

// Two recorders record; the disk fills for the older one's bigger file first. It pauses with the
// problem reported, the other records on untouched, and both files end valid with every frame counted.
TEST_F(MixEngineMixTest, FullDiskPausesOnlyThatRecorderKeepsTheFileValidAndResumeContinues) {
    const Uuid tone = engine->addTone(440, -18);
    const Uuid full = engine->addRecorder("Full");
    const Uuid other = engine->addRecorder("Other");
    engine->connect(tone, full);
    engine->connect(tone, other);
    const fs::path file = engine->startRecording(full, folder, SampleFormat::float32);
    run(1.0);
    const fs::path otherFile = engine->startRecording(other, folder / "other", SampleFormat::float32);
    double appended = 0;
    {
        // Room for about another second of float stereo in either file: the full one reaches it after
        // a second, the other one (a second shorter) only after two.
        const auto size = static_cast<rlim_t>(fs::file_size(file) + 48000 * 8 + 1000);
        FileSizeLimit limit(size);
        run(1.5);
        const MixSnapshot snap = engine->snapshot();
        EXPECT_EQ(outputStatus(snap, full).recording, RecorderState::paused);
        EXPECT_EQ(outputStatus(snap, other).recording, RecorderState::recording);
        EXPECT_NEAR(outputStatus(snap, other).recordedSeconds, 1.5, 0.01) << "the other lost nothing";
        ASSERT_TRUE(snap.problem);
        EXPECT_TRUE(snap.problem->starts_with("Recording paused: ")) << *snap.problem;
        appended = outputStatus(snap, full).recordedSeconds;
        EXPECT_GT(appended, 1.5);
        EXPECT_LT(appended, 2.5);
    }
    engine->resumeRecording(full);
    run(1.0);
    const MixSnapshot resumed = engine->snapshot();
    EXPECT_EQ(outputStatus(resumed, full).recording, RecorderState::recording);
    EXPECT_TRUE(resumed.problem) << "the problem stays after resuming";
    const double total = outputStatus(resumed, full).recordedSeconds;
    const double otherTotal = outputStatus(resumed, other).recordedSeconds;
    EXPECT_NEAR(total - appended, 1.0, 0.01);
    EXPECT_NEAR(otherTotal, 2.5, 0.01);
    EXPECT_EQ(engine->stopRecording(full), file);
    EXPECT_EQ(engine->stopRecording(other), otherFile);
    for (const auto& [path, seconds] : {std::pair{file, total}, std::pair{otherFile, otherTotal}}) {
        std::string error;
        const auto audio = host::WavReader::read(path.string(), error);
        ASSERT_TRUE(audio) << error;
        EXPECT_EQ(audio->samples.size() / 2, static_cast<std::size_t>(std::llround(seconds * 48000))) << path;
    }
}

// A recording whose file is taken away while it records: the user is told at once, and what was
// recorded (still reachable through the open file) is put back in place when the recording resumes or
// stops, with nothing missing.
TEST_F(MixEngineMixTest, AFolderDeletedWhileRecordingPausesAndKeepsEverythingRecorded) {
    for (const bool resume : {false, true}) {
        Uuid recorder;
        const fs::path file = recordAToneForASecond(recorder, SampleFormat::float32);
        fs::remove_all(folder);
        run(2.0);
        const MixSnapshot paused = engine->snapshot();
        EXPECT_EQ(outputStatus(paused, recorder).recording, RecorderState::paused);
        EXPECT_EQ(paused.problem, "Recording paused: Could not write to " + file.filename().string() +
                                      ": the file was moved or deleted");
        double recorded = outputStatus(paused, recorder).recordedSeconds;
        EXPECT_GE(recorded, 0.99);
        EXPECT_LE(recorded, 2.1);
        if (resume) {
            engine->resumeRecording(recorder);
            run(1.0);
            EXPECT_EQ(outputStatus(engine->snapshot(), recorder).recording, RecorderState::recording);
            recorded = outputStatus(engine->snapshot(), recorder).recordedSeconds;
        }
        EXPECT_EQ(engine->stopRecording(recorder), file) << resume;
        finishCopies();
        EXPECT_EQ(framesIn(file), static_cast<std::size_t>(std::llround(recorded * 48000))) << resume;
    }
}

TEST_F(MixEngineMixTest, AFolderReplacedByAFileKeepsTheRecorderPausedUntilItCanBeKept) {
    Uuid recorder;
    const fs::path file = recordAToneForASecond(recorder, SampleFormat::int24);
    fs::remove_all(folder);
    std::ofstream(folder) << "in the way";
    run(2.0);
    EXPECT_EQ(outputStatus(engine->snapshot(), recorder).recording, RecorderState::paused);
    const double recorded = outputStatus(engine->snapshot(), recorder).recordedSeconds;

    // Resuming cannot put the file back while the folder's name is taken: paused again, and why.
    engine->resumeRecording(recorder);
    run(0.5);
    const MixSnapshot again = engine->snapshot();
    EXPECT_EQ(outputStatus(again, recorder).recording, RecorderState::paused);
    EXPECT_EQ(outputStatus(again, recorder).recordedSeconds, recorded);
    ASSERT_TRUE(again.problem);
    EXPECT_EQ(*again.problem, "Recording paused: Could not create " + file.string() + ": Not a directory");

    // Once the way is clear, stopping keeps the recording where it was started.
    fs::remove(folder);
    EXPECT_EQ(engine->stopRecording(recorder), file);
    finishCopies();
    EXPECT_EQ(framesIn(file), static_cast<std::size_t>(std::llround(recorded * 48000)));
}

// Stopping while the way is still blocked: the recording is kept in the rescue folder, or the system's
// temporary folder after it, under its own name made free; the problem names the error that ended the
// recording and where it went, in place of the older one that said the file was lost.
TEST_F(MixEngineMixTest, ARecordingThatCannotBePutBackIsKeptElsewhereAndTheProblemSaysWhere) {
    const fs::path temporary = folder.string() + "-tmp";
    const char* const savedTemporary = std::getenv("TMPDIR");
    fs::create_directories(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    const fs::path blocked = folder.string() + "-blocked";
    std::ofstream(blocked) << "not a folder";
    struct Case {
        std::optional<fs::path> rescueFolder;
        fs::path expectedFolder;
    };
    for (const Case& c : {Case{folder.string() + "-rescue", folder.string() + "-rescue"},
                          Case{blocked / "rescue", temporary}}) {
        engine = std::make_unique<MixEngine>();
        engine->startWithoutThread();
        engine->setRescueFolder(*c.rescueFolder);
        Uuid recorder;
        const fs::path file = recordAToneForASecond(recorder, SampleFormat::int24);
        fs::create_directories(c.expectedFolder);
        std::ofstream(c.expectedFolder / file.filename()) << "taken"; // the name is made free
        fs::remove_all(folder);
        std::ofstream(folder) << "in the way";
        run(2.0);
        const double recorded = outputStatus(engine->snapshot(), recorder).recordedSeconds;

        const auto kept = engine->stopRecording(recorder);
        const fs::path expected = c.expectedFolder / (file.stem().string() + " 2.wav");
        ASSERT_EQ(kept, expected);
        EXPECT_EQ(engine->snapshot().problem, "Could not create " + file.string() +
                                                  ": Not a directory. What was recorded is saved as " +
                                                  expected.string() + ".");
        EXPECT_EQ(outputStatus(engine->snapshot(), recorder).recording, RecorderState::idle);
        finishCopies();
        EXPECT_EQ(framesIn(expected), static_cast<std::size_t>(std::llround(recorded * 48000)));
        engine.reset();
        fs::remove(folder);
    }
    if (savedTemporary != nullptr) {
        setenv("TMPDIR", savedTemporary, 1);
    } else {
        unsetenv("TMPDIR");
    }
    fs::remove_all(temporary);
    fs::remove_all(folder.string() + "-rescue");
    fs::remove(blocked);
}

TEST_F(MixEngineMixTest, RemovingASourceClosesItsInputAndCutsItsCables) {
    auto input = addInput(48000, 2);
    addPlayback(48000, 2);
    engine->connect(lastSource, lastOutput);
    run(0.2);
    engine->removeSource(lastSource);
    EXPECT_TRUE(input->closed());
    EXPECT_TRUE(engine->snapshot().outputs[0].sources.empty());
    run(0.2); // mixing on without it
}

TEST_F(MixEngineMixTest, RemovingAnOutputClosesItsPlayback) {
    auto playback = addPlayback(48000, 2);
    engine->removeOutput(lastOutput);
    EXPECT_TRUE(playback->closed());
    EXPECT_TRUE(engine->snapshot().outputs.empty());
}

} // namespace

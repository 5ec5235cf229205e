// The engine's operations and its snapshot, without devices: sources, outputs, cables, gains,
// channel choices, ordering and the recorder's states.
#include "CaptureError.h"
#include "MixEngine.h"
#include "MixEngineTestSupport.h"
#include "WavError.h"

#include <host/WavReader.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace audiocore;
namespace fs = std::filesystem;

namespace {

// Fixture giving each test a fresh engine, a manual clock from the test support and a temporary
// folder path made unique by a random id, so recordings from different tests never share files.
class MixEngineOperationTest : public ::testing::Test {
protected:
    // Runs after every test; remove_all returns without error when no test made the folder, so
    // tests that never record need no cleanup of their own.
    void TearDown() override { fs::remove_all(folder); }

    // Collects source names in snapshot order, which is the order moveSource arranges, so ordering
    // checks can compare plain strings.
    std::vector<std::string> sourceNames() {
        std::vector<std::string> names;
        for (const auto& s : engine.snapshot().sources) {
            names.push_back(s.name);
        }
        return names;
    }

    mixtest::ManualClock clock;
    MixEngine engine;
    fs::path folder = fs::temp_directory_path() / ("mixengine-ops-" + Uuid::random().string());
};

TEST_F(MixEngineOperationTest, NewEngineReportsNothing) {
    EXPECT_EQ(engine.snapshot(), MixSnapshot());
}

TEST_F(MixEngineOperationTest, ToneIsNamedByItsWholeFrequency) {
    // 440.9 Hz gives a name with 440, so the fraction is cut off rather than rounded up to 441.
    engine.addTone(440.9, -18);
    const MixSnapshot snap = engine.snapshot();
    ASSERT_EQ(snap.sources.size(), 1u);
    EXPECT_EQ(snap.sources[0].name, "Test tone 440 Hz");
    EXPECT_EQ(snap.sources[0].kind, MixSourceKind::tone);
    EXPECT_TRUE(snap.sources[0].connected);
    EXPECT_EQ(snap.sources[0].deviceChannels, 1);
    EXPECT_FALSE(snap.sources[0].deviceUID);
}

TEST_F(MixEngineOperationTest, MoveClampsTheIndex) {
    const Uuid a = engine.addTone(100, -18);
    engine.addTone(200, -18);
    const Uuid c = engine.addTone(300, -18);
    // Index 99 is past the end and lands last: 100, 200, 300 becomes 200, 300, 100.
    engine.moveSource(a, 99);
    EXPECT_THAT(sourceNames(),
                ::testing::ElementsAre("Test tone 200 Hz", "Test tone 300 Hz", "Test tone 100 Hz"));
    // A negative index lands first: 200, 300, 100 becomes 300, 200, 100.
    engine.moveSource(c, -4);
    EXPECT_THAT(sourceNames(),
                ::testing::ElementsAre("Test tone 300 Hz", "Test tone 200 Hz", "Test tone 100 Hz"));

    const Uuid r1 = engine.addRecorder("One");
    const Uuid r2 = engine.addRecorder("Two");
    // Outputs start as One, Two; moving Two to 0 gives Two, One, and moving One back to 0 restores
    // One, Two, so a move in each direction is checked.
    engine.moveOutput(r2, 0);
    EXPECT_EQ(engine.snapshot().outputs[0].id, r2);
    engine.moveOutput(r1, 0);
    EXPECT_EQ(engine.snapshot().outputs[0].id, r1);
}

TEST_F(MixEngineOperationTest, GainsAreReportedAsSetAndChannelsKeepTheFirstTwo) {
    const Uuid tone = engine.addTone(440, -18);
    const Uuid recorder = engine.addRecorder("Recorder");
    // -200 dB is reported exactly as set, so the snapshot shows the stored value with no clamping.
    engine.setGain(tone, -200);
    engine.setOutputGain(recorder, 6);
    // Of the three channels given only 2 and 3 are kept, while the single channel given to the
    // output stays as it is.
    engine.setSourceChannels(tone, {2, 3, 4});
    engine.setOutputChannels(recorder, {1});
    engine.setMuted(tone, true);
    engine.setOutputMuted(recorder, true);
    MixSnapshot snap = engine.snapshot();
    EXPECT_EQ(snap.sources[0].gainDB, -200);
    EXPECT_EQ(snap.outputs[0].gainDB, 6);
    EXPECT_EQ(snap.sources[0].channels, (std::vector<int>{2, 3}));
    EXPECT_EQ(snap.outputs[0].channels, (std::vector<int>{1}));
    EXPECT_TRUE(snap.sources[0].muted);
    EXPECT_TRUE(snap.outputs[0].muted);
    // An empty list is accepted and kept empty rather than refused or reset.
    engine.setSourceChannels(tone, {});
    EXPECT_TRUE(engine.snapshot().sources[0].channels.empty());
}

TEST_F(MixEngineOperationTest, CablesAreASetAndRemovalCutsThem) {
    const Uuid tone = engine.addTone(440, -18);
    const Uuid recorder = engine.addRecorder("Recorder");
    engine.connect(tone, recorder);
    // The second identical connect adds nothing, since an output's sources are a set.
    engine.connect(tone, recorder);
    EXPECT_EQ(engine.snapshot().outputs[0].sources, std::set<Uuid>{tone});
    engine.connect(Uuid::random(), recorder); // unknown ids change nothing
    engine.connect(tone, Uuid::random());
    EXPECT_EQ(engine.snapshot().outputs[0].sources.size(), 1u);
    engine.disconnect(tone, recorder);
    EXPECT_TRUE(engine.snapshot().outputs[0].sources.empty());
    engine.connect(tone, recorder);
    // Removing the source also clears it from the output it was cabled to.
    engine.removeSource(tone);
    EXPECT_TRUE(engine.snapshot().outputs[0].sources.empty());
}

TEST_F(MixEngineOperationTest, ManyCablesConnectAtOnceAndAKeptReportFollowsEveryChange) {
    const Uuid tone = engine.addTone(440, -18);
    const Uuid other = engine.addTone(880, -18);
    const Uuid first = engine.addRecorder("First");
    const Uuid second = engine.addRecorder("Second");
    // Six pairs: two valid ones into first, one valid pair into second given twice, and two with a
    // random end.
    const std::vector<std::pair<Uuid, Uuid>> cables{{tone, first},           {other, first},
                                                    {tone, second},          {tone, second},
                                                    {Uuid::random(), first}, {tone, Uuid::random()}};
    // The result counts only pairs refused for an unknown end; the repeated tone-to-second pair is
    // not counted, so a duplicate is not a failure.
    EXPECT_EQ(engine.connect(cables), 2u) << "the two with an unknown end";

    // One report kept and filled again, as the window's model does.
    MixSnapshot report;
    // snapshot(report) refills the existing object; each later step checks that entries from the
    // previous fill are replaced, not left behind.
    engine.snapshot(report);
    EXPECT_EQ(report.outputs[0].sources, (std::set<Uuid>{tone, other}));
    EXPECT_EQ(report.outputs[1].sources, std::set<Uuid>{tone});
    engine.disconnect(other, first);
    engine.snapshot(report);
    EXPECT_EQ(report.outputs[0].sources, std::set<Uuid>{tone});
    // The order becomes second, first; both hold only tone, so the refill must follow the new
    // order even though the contents look alike.
    engine.moveOutput(second, 0);
    engine.snapshot(report);
    EXPECT_EQ(report.outputs[0].sources, std::set<Uuid>{tone});
    EXPECT_EQ(report.outputs[1].sources, std::set<Uuid>{tone});
    engine.removeSource(tone);
    engine.snapshot(report);
    EXPECT_TRUE(report.outputs[0].sources.empty());
    EXPECT_TRUE(report.outputs[1].sources.empty());
    EXPECT_EQ(report, engine.snapshot()) << "the kept report is the same as a new one";
}

TEST_F(MixEngineOperationTest, UnknownIdsDoNothing) {
    const Uuid unknown = Uuid::random();
    engine.removeSource(unknown);
    engine.removeOutput(unknown);
    engine.setGain(unknown, 3);
    engine.setMuted(unknown, true);
    engine.moveSource(unknown, 0);
    engine.setMuteOriginal(unknown, true);
    engine.pauseRecording(unknown);
    engine.resumeRecording(unknown);
    // stopRecording gives a falsy result when nothing was finished, the same as for an idle
    // recorder below.
    EXPECT_FALSE(engine.stopRecording(unknown));
    EXPECT_EQ(engine.snapshot(), MixSnapshot());
}

TEST_F(MixEngineOperationTest, RecorderStates) {
    const Uuid recorder = engine.addRecorder("Recorder");
    const MixOutputStatus idle = engine.snapshot().outputs[0];
    EXPECT_EQ(idle.kind, MixOutputKind::recorder);
    EXPECT_TRUE(idle.connected);
    EXPECT_FALSE(idle.isVirtualMic);
    EXPECT_EQ(idle.recording, RecorderState::idle);

    engine.pauseRecording(recorder); // idle stays idle
    EXPECT_EQ(engine.snapshot().outputs[0].recording, RecorderState::idle);
    EXPECT_FALSE(engine.stopRecording(recorder));

    // The folder does not exist yet; startRecording makes it and returns a new file inside it.
    const fs::path file = engine.startRecording(recorder, folder, SampleFormat::float32);
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(engine.snapshot().outputs[0].recordingFile, file);
    try {
        // A second start on a running recording throws a WavError whose text is checked word for
        // word.
        engine.startRecording(recorder, folder, SampleFormat::float32);
        FAIL() << "a second start must fail";
    } catch (const WavError& error) {
        EXPECT_EQ(error.description(), "Already recording");
    }
    engine.pauseRecording(recorder);
    EXPECT_EQ(engine.snapshot().outputs[0].recording, RecorderState::paused);
    EXPECT_EQ(engine.stopRecording(recorder), file); // a paused recording finishes too
    EXPECT_EQ(engine.snapshot().outputs[0].recording, RecorderState::idle);
    EXPECT_TRUE(fs::exists(file));

    // The next recording gets a free name of its own.
    const fs::path second = engine.startRecording(recorder, folder, SampleFormat::int24);
    // Same folder, yet a different name, since the first file is still there.
    EXPECT_NE(second, file);
    engine.removeOutput(recorder); // finishes it
    // A non-empty file after removeOutput shows the removal finished the recording rather than
    // dropping it.
    EXPECT_GT(fs::file_size(second), 0u);
}

TEST_F(MixEngineOperationTest, StartRecordingFailsOnWhatIsNotARecorder) {
    // One id names nothing and the other names a tone, which exists but is a source; both must
    // fail with the same text.
    for (const Uuid& id : {Uuid::random(), engine.addTone(440, -18)}) {
        try {
            engine.startRecording(id, folder, SampleFormat::float32);
            FAIL();
        } catch (const WavError& error) {
            EXPECT_EQ(error.description(), "Not a recorder");
        }
    }
}

TEST_F(MixEngineOperationTest, StartRecordingReportsAFolderThatCannotBeMade) {
    const Uuid recorder = engine.addRecorder("Recorder");
    // A plain file named "file" blocks the path, since "sub" cannot be made beneath a file.
    fs::create_directories(folder);
    std::FILE* blocker = std::fopen((folder / "file").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    try {
        engine.startRecording(recorder, folder / "file" / "sub", SampleFormat::float32);
        FAIL();
    } catch (const WavError& error) {
        // The whole path: the trouble may lie in any of its folders (here "file" is not a folder).
        EXPECT_THAT(error.description(), ::testing::StartsWith("Could not create the folder " +
                                                               (folder / "file" / "sub").string() + ": "));
    }
    // A failed start leaves the recorder idle, not half started.
    EXPECT_EQ(engine.snapshot().outputs[0].recording, RecorderState::idle);
}

// The folder comes from a stored preference, so a damaged settings file can hold anything: a NUL byte
// would cut the path short when it reaches the system.
TEST_F(MixEngineOperationTest, AFolderWithANulByteFailsAtOnceAndTheEngineMixesOn) {
    const Uuid tone = engine.addTone(440, -18);
    const Uuid recorder = engine.addRecorder("Recorder");
    engine.connect(tone, recorder);
    // Runs the engine without its thread so the test drives each pass itself through runPass.
    engine.startWithoutThread();
    try {
        // The length 7 is needed: built from the literal alone, the string would stop at the NUL
        // and hold nothing.
        engine.startRecording(recorder, folder.string() + std::string("\0hidden", 7), SampleFormat::int24);
        FAIL() << "a folder with a NUL byte must be refused";
    } catch (const WavError& error) {
        EXPECT_EQ(error.description(),
                  "Could not create the folder " + folder.string() + "\xEF\xBF\xBDhidden: Invalid argument");
    }
    // Had the path been cut at the NUL, the system would have made the folder itself; its absence
    // shows the call was refused before anything was made.
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made under the cut-short name";
    EXPECT_EQ(engine.snapshot().outputs[0].recording, RecorderState::idle);

    engine.startRecording(recorder, folder, SampleFormat::int24);
    // 100,000,000 clock units give 0.1 seconds below, so the clock counts a billion units per
    // second.
    clock.advance(100'000'000);
    engine.runPass();
    // The earlier failure leaves the recorder usable: a later start records what one pass finds
    // due.
    EXPECT_NEAR(engine.snapshot().outputs[0].recordedSeconds, 0.1, 0.001);
}

TEST_F(MixEngineOperationTest, StartAndStopAreIdempotent) {
    engine.start();
    engine.start();
    // A repeated start leaves the engine running and raises no error.
    EXPECT_TRUE(engine.snapshot().running);
    engine.stop();
    engine.stop();
    EXPECT_FALSE(engine.snapshot().running);
    engine.start(); // and once more after a stop
    EXPECT_TRUE(engine.snapshot().running);
}

TEST(MixEngineKindTest, TextValuesRoundTrip) {
    for (const auto kind :
         {MixSourceKind::device, MixSourceKind::tone, MixSourceKind::app, MixSourceKind::system}) {
        // Each kind's text converts back to the same kind.
        EXPECT_EQ(mixSourceKindFromRawValue(rawValue(kind)), kind);
    }
    for (const auto kind : {MixOutputKind::device, MixOutputKind::recorder}) {
        EXPECT_EQ(mixOutputKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(MixSourceKind::system), "system");
    // Lookup is case sensitive: "Device" is refused although a device kind exists.
    EXPECT_FALSE(mixSourceKindFromRawValue("Device"));
    EXPECT_FALSE(mixOutputKindFromRawValue("speaker"));
}

TEST(UuidTest, TextFormRoundTripsAndIdsDiffer) {
    const Uuid id = Uuid::random();
    EXPECT_EQ(Uuid::fromString(id.string()), id);
    EXPECT_NE(Uuid::random(), id);
    // 36 characters: 32 hex digits and four dashes in 8-4-4-4-12 groups.
    EXPECT_EQ(id.string().size(), 36u);
    // Index 14 opens the third group, which holds the version digit; 4 marks a random id in the
    // standard UUID layout.
    EXPECT_EQ(id.string()[14], '4');
    EXPECT_FALSE(Uuid::fromString("not-a-uuid"));
    // Lower-case input is accepted and printed back in upper case.
    EXPECT_EQ(Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->string(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

} // namespace

namespace {

// The real mixer thread on the system clock: it records what the clock says is due, and stop() waits
// for it and leaves a finished file behind.
TEST(MixEngineThreadTest, MixerThreadRecordsAndStopFinishesTheFile) {
    // Kept outside the fixture since it needs the real clock; the folder gets its own random name
    // and is removed at the end.
    const fs::path folder = fs::temp_directory_path() / ("mixengine-thread-" + Uuid::random().string());
    MixEngine engine;
    const Uuid tone = engine.addTone(440, -18);
    const Uuid recorder = engine.addRecorder("Recorder");
    engine.connect(tone, recorder);
    const fs::path file = engine.startRecording(recorder, folder, SampleFormat::float32);
    engine.start();
    // Poll in small steps while the main thread edits and reads, as the window does.
    for (int i = 0; i < 2500 && engine.snapshot().outputs[0].recordedSeconds < 0.05; ++i) {
        // Cycles the gain through -12, -13 and -14 dB so the mixer thread meets edits while it
        // runs.
        engine.setGain(tone, -12.0 - i % 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine.stop();
    const MixOutputStatus status = engine.snapshot().outputs[0];
    EXPECT_GE(status.recordedSeconds, 0.05);
    EXPECT_EQ(status.recording, RecorderState::idle);
    std::string error;
    const auto audio = host::WavReader::read(file.string(), error);
    ASSERT_TRUE(audio) << error;
    // Halving the sample count treats the file as two interleaved channels; at 48000 frames a
    // second, 0.05 seconds is 2400 frames or 4800 samples, so the file's length must match the
    // reported time.
    EXPECT_EQ(audio->samples.size() / 2,
              static_cast<std::size_t>(std::llround(status.recordedSeconds * 48000)));
    fs::remove_all(folder);
}

} // namespace

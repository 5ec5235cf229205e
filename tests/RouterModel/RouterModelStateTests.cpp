// Start-up and the tick: the microphone permission's answers, each ending in one restore; the engine's
// problem in the message; colours for new sources; the once-a-second refresh; device changes through
// the watcher.
#include "FileSizeLimit.h"
#include "ModelFixture.h"

#include <fstream>
#include <host/Permissions.h>
#include <host/WavReader.h>

#include <QSignalSpy>

using namespace modeltest;
using router::RouterModel;

namespace {

const std::string oneTone = R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
                                "outputs":[],"cables":[]})";

class StateTest : public ModelTest {
protected:
    // What a running model does of itself in more than a second: the tick, with the lists' refresh
    // that it makes once a second has passed, and whatever the main queue and the event loop hold.
    void passASecond() {
        advanceClock(std::chrono::milliseconds(1001));
        modelTick();
        settle();
    }
};

// --- The microphone permission ---

class PermissionTest : public StateTest {
protected:
    host::World world() override {
        host::World w = StateTest::world();
        w.permissions.microphone = status;
        w.permissions.microphoneAnswer = host::PermissionsConfig::Answer::Wait;
        return w;
    }
    void restartHost() {
        h.reset();
        h = host::Host::start(world());
    }
    std::size_t restoredTones() const { return model->snapshot().sources.size(); }

    AVAuthorizationStatus status = AVAuthorizationStatusAuthorized;
};

TEST_F(PermissionTest, ADecidedPermissionRestoresAtOnceAndIsNeverReadAgain) {
    struct Case {
        AVAuthorizationStatus status;
        bool denied;
    };
    for (const Case& c :
         {Case{AVAuthorizationStatusAuthorized, false}, Case{AVAuthorizationStatusDenied, true},
          Case{AVAuthorizationStatusRestricted, true}}) {
        SCOPED_TRACE(c.status);
        status = c.status;
        restartHost();
        storePatch(oneTone);
        startModel();
        EXPECT_EQ(restoredTones(), 1u) << "restored within start()";
        EXPECT_EQ(model->microphoneDenied(), c.denied);
        // Granting it later in the system's settings changes nothing while the program runs.
        h->processes().permissions().setMicrophoneStatus(AVAuthorizationStatusAuthorized);
        passASecond();
        EXPECT_EQ(model->microphoneDenied(), c.denied);
        EXPECT_EQ(restoredTones(), 1u);
        model.reset();
    }
}

TEST_F(PermissionTest, AnUndecidedPermissionRestoresOnceTheUserHasAnswered) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        status = AVAuthorizationStatusNotDetermined;
        restartHost();
        storePatch(oneTone);
        startModel();
        auto& permissions = h->processes().permissions();
        EXPECT_EQ(permissions.waitingMicrophoneRequests(), 1u);
        passASecond();
        EXPECT_EQ(restoredTones(), 0u) << "nothing is restored before the answer";
        QSignalSpy denied(model.get(), &RouterModel::microphoneDeniedChanged);
        EXPECT_EQ(permissions.answerMicrophoneRequests(granted), 1u);
        ASSERT_TRUE(waitFor([&] { return restoredTones() > 0; }));
        passASecond();
        EXPECT_EQ(restoredTones(), 1u) << "one restore";
        EXPECT_EQ(model->microphoneDenied(), !granted);
        EXPECT_EQ(denied.count(), granted ? 0 : 1);
        model.reset();
    }
}

// --- The tick ---

TEST_F(StateTest, EveryTickPublishesTheSnapshotAndNewSourcesGetTheSmallestFreeColour) {
    storePatch(emptyPatch);
    restoredModel();
    QSignalSpy snapshots(model.get(), &RouterModel::snapshotChanged);
    QSignalSpy colors(model.get(), &RouterModel::sourceColorsChanged);
    auto& engine = model->engine();
    const auto colorOf = [&](const Uuid& id) { return model->sourceColors().at(id); };

    // Two sources added in one step get increasing free indexes, in the snapshot's order.
    const Uuid a = engine.addTone(440, -18), b = engine.addTone(550, -18);
    engine.moveSource(b, 0);
    modelTick();
    EXPECT_EQ(colorOf(b), 0);
    EXPECT_EQ(colorOf(a), 1);
    modelTick();
    EXPECT_EQ(snapshots.count(), 2) << "the snapshot is assigned on every tick";
    EXPECT_EQ(colors.count(), 1) << "colours only when they change";

    // Removing a source's entry frees its index.
    model->removeSource(b);
    const Uuid c = engine.addTone(660, -18);
    modelTick();
    EXPECT_EQ(colorOf(c), 0);

    // With all 64 indexes taken, the next source gets 0.
    auto all = model->sourceColors();
    for (int64_t i = 0; i < RouterModel::colorCount; ++i)
        all[Uuid::random()] = i;
    model->setSourceColors(all);
    const Uuid d = engine.addTone(770, -18);
    modelTick();
    EXPECT_EQ(colorOf(d), 0);
}

TEST_F(StateTest, TheEnginesProblemBecomesTheMessageAndComesBackAfterBeingDismissed) {
    storePatch(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"recorder","name":"R","gainDB":0,"muted":false}],"cables":[[0,0]]})");
    preferences->setRecordingFolder(folder.path().toStdString());
    restoredModel();
    model->setMessage("An action's own text");
    modelTick();
    EXPECT_EQ(model->message(), "An action's own text") << "no problem leaves the message alone";

    const Uuid recorder = model->snapshot().outputs.at(0).id;
    model->engine().start();
    model->record(recorder);
    const auto file = model->engine().snapshot().outputs.at(0).recordingFile;
    ASSERT_TRUE(file);
    {
        const FileSizeLimit full(std::filesystem::file_size(*file) + 4096);
        ASSERT_TRUE(waitFor([&] { return model->engine().snapshot().problem.has_value(); }));
    }
    const std::string problem = *model->engine().snapshot().problem;
    QSignalSpy messages(model.get(), &RouterModel::messageChanged);
    modelTick();
    EXPECT_EQ(model->message(), problem) << "the problem replaces the action's text";
    modelTick();
    EXPECT_EQ(messages.count(), 1) << "an equal text is not assigned again";
    model->setMessage(std::nullopt);
    modelTick();
    EXPECT_EQ(model->message(), problem);

    // A message that came after the problem is newer news: the standing problem does not take its
    // place again, until the user dismisses it.
    model->setMessage("Finishing the recording reported: something later");
    modelTick();
    modelTick();
    EXPECT_EQ(model->message(), "Finishing the recording reported: something later");
    model->setMessage(std::nullopt);
    modelTick();
    EXPECT_EQ(model->message(), problem);
}

// A recording whose folder is replaced by a file while it records, then stopped: the banner tells the
// error that ended it and where the recording was kept (the default recording folder), ticks do not put
// the older "paused" problem back, and the kept file is offered.
TEST_F(StateTest, ARecordingThatCannotGoBackToItsFolderIsKeptInTheDefaultFolderAndTheBannerSaysSo) {
    const std::filesystem::path base(folder.path().toStdString());
    const std::filesystem::path recordings = base / "recordings";
    const std::filesystem::path music = base / "music";
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const std::filesystem::path userDirs = std::filesystem::path(config.toStdString()) / "user-dirs.dirs";
    std::ofstream(userDirs) << "XDG_MUSIC_DIR=\"" << music.string() << "\"\n";
    storePatch(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"recorder","name":"R","gainDB":0,"muted":false}],"cables":[[0,0]]})");
    preferences->setRecordingFolder(recordings.string());
    restoredModel();
    std::filesystem::remove(userDirs);
    const Uuid recorder = model->snapshot().outputs.at(0).id;
    model->engine().start();
    model->record(recorder);
    const auto file = model->engine().snapshot().outputs.at(0).recordingFile;
    ASSERT_TRUE(file);
    ASSERT_TRUE(waitFor([&] { return model->engine().snapshot().outputs.at(0).recordedSeconds > 0.3; }));

    std::filesystem::remove_all(recordings);
    std::ofstream(recordings) << "in the way";
    ASSERT_TRUE(waitFor([&] { return model->engine().snapshot().problem.has_value(); }));
    modelTick();
    EXPECT_EQ(model->message(), "Recording paused: Could not write to " + file->filename().string() +
                                    ": the file was moved or deleted");

    model->stopRecording(recorder);
    const std::filesystem::path kept = music / "TOLVI Router" / file->filename();
    ASSERT_EQ(model->lastRecording().count(recorder), 1u);
    EXPECT_EQ(model->lastRecording().at(recorder), kept);
    const std::string told = "Could not create " + file->string() +
                             ": Not a directory. What was recorded is saved as " + kept.string() + ".";
    for (int tick = 0; tick < 3; ++tick) {
        modelTick();
        EXPECT_EQ(model->message(), told) << "tick " << tick;
    }
    EXPECT_EQ(model->snapshot().outputs.at(0).recording, audiocore::RecorderState::idle);
    model->engine().stop(); // waits for the copy
    std::string error;
    const auto audio = host::WavReader::read(kept.string(), error);
    ASSERT_TRUE(audio) << error;
    EXPECT_GT(audio->samples.size(), 2u * 48000 * 3 / 10);
}

TEST_F(StateTest, ListsAreRefreshedOnTheFirstTickThenWhenMoreThanASecondHasPassed) {
    makeModel();
    const auto hasSpeakers = [&] {
        return std::any_of(model->outputDevices().begin(), model->outputDevices().end(),
                           [](const auto& d) { return d.uid == speakersUID; });
    };
    modelTick();
    EXPECT_TRUE(hasSpeakers()) << "the first tick refreshes";
    EXPECT_TRUE(model->virtualDevicesSupported());
    ASSERT_TRUE(h->hardware().unplug(speakersUID));
    testClockNow += 1'000'000'000;
    modelTick();
    EXPECT_TRUE(hasSpeakers()) << "exactly a second later: not yet";
    testClockNow += 1;
    modelTick();
    EXPECT_FALSE(hasSpeakers());
}

TEST_F(StateTest, DeviceChangesReachTheListsThroughTheWatcherWithoutTheTick) {
    // The clock stands still: after the first tick, only the watcher can refresh the lists.
    storePatch(oneTone);
    startModel();
    ASSERT_TRUE(waitFor([&] { return !model->outputDevices().empty(); }));
    ASSERT_TRUE(h->hardware().unplug(speakersUID));
    EXPECT_TRUE(waitFor([&] {
        return std::none_of(model->outputDevices().begin(), model->outputDevices().end(),
                            [](const auto& d) { return d.uid == speakersUID; });
    }));
    ASSERT_TRUE(h->objects().setDefaultDevice(true, micUID));
    EXPECT_TRUE(waitFor([&] { return model->defaultInputUID() == std::string(micUID); }));
}

} // namespace

// App and system sources on the simulated host: taps that follow apps as they quit, restart and start
// helpers, a refused permission, a tap whose device changes rate, and systems without process taps.
#include "AudioDeviceWatcher.h"
#include "CaptureError.h"
#include "MixEngineDeviceSupport.h"

#include <host/ProcessModel.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace audiocore;
using namespace mixdevicetest;

namespace {

const std::string player = "com.example.player";

class MixEngineTapTest : public EngineOnHost {
protected:
    void SetUp() override {
        host::World world;
        world.devices.push_back(deviceConfig("speakers", 48000, {}, {2}));
        world.apps.push_back(playingApp(player, 440, {"renderer"}));
        world.apps.push_back(playingApp(player + "x", 440)); // shares the prefix, not the app
        startHost(world);
    }
    host::ProcessModel& processes() { return host_->processes(); }
};

TEST_F(MixEngineTapTest, AppThatQuitsAndRestartsIsTappedAgain) {
    const Uuid source = engine_->addAppSource(player, "Player", false);
    run(1.0);
    MixSourceStatus status = sourceStatus(source);
    EXPECT_TRUE(status.connected);
    EXPECT_GT(status.peak[0], 0.4f);

    ASSERT_TRUE(processes().quitApp(player));
    run(0.6);
    EXPECT_FALSE(sourceStatus(source).connected) << "its tapped processes are gone";
    EXPECT_EQ(processes().tapCount(), 0u);

    ASSERT_TRUE(processes().startApp(player));
    run(0.6);
    EXPECT_TRUE(sourceStatus(source).connected);
    run(1.0);
    status = sourceStatus(source);
    EXPECT_GT(status.peak[0], 0.4f);
    EXPECT_EQ(status.dropouts, 0);
}

TEST_F(MixEngineTapTest, HelperProcessJoinsTheTap) {
    ASSERT_TRUE(processes().quitHelper(player, "renderer"));
    const Uuid source = engine_->addAppSource(player, "Player", false);
    run(0.6);
    const std::vector<AudioObjectID> before = processes().aggregateIDs();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(processes().startHelper(player, "renderer"));
    run(0.6);
    const std::vector<AudioObjectID> after = processes().aggregateIDs();
    ASSERT_EQ(after.size(), 1u) << "the old tap is closed";
    EXPECT_NE(after, before) << "a new tap includes the helper";
    EXPECT_TRUE(sourceStatus(source).connected);
    run(0.6);
    EXPECT_EQ(processes().aggregateIDs(), after) << "an unchanged set of processes keeps its tap";
}

TEST_F(MixEngineTapTest, PrefixWithoutTheDotDoesNotMatch) {
    ASSERT_TRUE(processes().quitApp(player));
    const Uuid source = engine_->addAppSource(player, "Player", false);
    run(1.0);
    EXPECT_FALSE(sourceStatus(source).connected);
    EXPECT_EQ(processes().tapCount(), 0u) << player << "x is another app";
    ASSERT_TRUE(processes().startApp(player));
    run(0.6);
    EXPECT_TRUE(sourceStatus(source).connected);
}

TEST_F(MixEngineTapTest, RefusedPermissionFailsSystemAudioAndAppSourcesWait) {
    processes().permissions().setSystemAudioRecordingAllowed(false);
    try {
        engine_->addSystemAudio(false);
        FAIL() << "the tap must be refused";
    } catch (const CaptureError& error) {
        // The refused call's status follows the sentence.
        EXPECT_THAT(
            error.description(),
            ::testing::StartsWith("Could not capture Everything the Mac plays. Allow TOLVI Router to record "
                                  "system audio in System Settings › Privacy & Security ("));
    }
    const Uuid source = engine_->addAppSource(player, "Player", true);
    EXPECT_EQ(engine_->snapshot().sources.size(), 1u);
    run(1.1);
    EXPECT_FALSE(sourceStatus(source).connected);

    processes().permissions().setSystemAudioRecordingAllowed(true);
    run(0.6);
    EXPECT_TRUE(sourceStatus(source).connected);
    EXPECT_TRUE(processes().isMuted(player));
}

// A refused tap is retried about twice a second without making an aggregate device, so the device
// watcher hears nothing; the tap that finally opens is announced once and stays out of the lists.
TEST_F(MixEngineTapTest, RetriesOfARefusedTapDoNotChurnTheDeviceWatcher) {
    int changes = 0;
    const auto watcher = AudioDeviceWatcher::make([&] { ++changes; });
    const auto inputs = AudioDevices::inputDevices();
    const auto outputs = AudioDevices::outputDevices();
    processes().permissions().setSystemAudioRecordingAllowed(false);
    const Uuid source = engine_->addAppSource(player, "Player", false);
    run(3.0);
    dispatch::drainMainQueue();
    EXPECT_EQ(changes, 0);

    processes().permissions().setSystemAudioRecordingAllowed(true);
    run(3.0);
    dispatch::drainMainQueue();
    EXPECT_TRUE(sourceStatus(source).connected);
    EXPECT_EQ(changes, 1) << "the tap's aggregate device came, once";
    EXPECT_EQ(AudioDevices::allDeviceIDs().size(), 2u);
    EXPECT_EQ(AudioDevices::inputDevices(), inputs);
    EXPECT_EQ(AudioDevices::outputDevices(), outputs);
}

TEST_F(MixEngineTapTest, SystemAudioLeavesThisApplicationOutAndFollowsItsRate) {
    const Uuid system = engine_->addSystemAudio(false);
    run(0.6);
    EXPECT_TRUE(sourceStatus(system).connected);
    EXPECT_EQ(sourceStatus(system).name, "Everything the Mac plays");
    const std::vector<AudioObjectID> aggregates = processes().aggregateIDs();
    ASSERT_EQ(aggregates.size(), 1u);
    ASSERT_TRUE(processes().setAggregateRate(aggregates[0], 44100));
    run(0.6); // torn down and tapped again in the same pass
    EXPECT_TRUE(sourceStatus(system).connected);
    EXPECT_GT(sourceStatus(system).sampleRate, 0.0); // a live input again
    EXPECT_NE(processes().aggregateIDs(), aggregates);
}

// The engine plays a tone into the speakers, the device its system source is clocked by: the system
// source hears the apps, never the engine's own playback.
TEST_F(MixEngineTapTest, SystemAudioNeverHearsTheEnginesOwnPlayback) {
    ASSERT_TRUE(processes().quitApp(player));
    ASSERT_TRUE(processes().quitApp(player + "x"));
    const Uuid speakers = engine_->addOutput(output("speakers"));
    const Uuid tone = engine_->addTone(1000, -12);
    engine_->connect(tone, speakers);
    const Uuid system = engine_->addSystemAudio(false);
    engine_->connect(system, speakers);
    run(2.0);
    EXPECT_TRUE(sourceStatus(system).connected);
    EXPECT_EQ(sourceStatus(system).peak[0], 0.0f) << "the engine heard its own playback";

    ASSERT_TRUE(processes().startApp(player)); // another app is heard
    run(1.0);
    EXPECT_GT(sourceStatus(system).peak[0], 0.4f);
}

// Should the engine not find its own process, its system source hears the engine's playback: played
// back into the same device, the sound goes round the loop and keeps sounding after the tone is gone.
TEST_F(MixEngineTapTest, WithoutItsOwnProcessLeftOutTheSystemSourceFeedsBackIntoItself) {
    ASSERT_TRUE(processes().quitApp(player));
    ASSERT_TRUE(processes().quitApp(player + "x"));
    host_->faults().failNext(host::Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                             {kAudioHardwarePropertyTranslatePIDToProcessObject, std::nullopt}, 1000);
    const Uuid speakers = engine_->addOutput(output("speakers"));
    const Uuid tone = engine_->addTone(1000, -12);
    engine_->connect(tone, speakers);
    const Uuid system = engine_->addSystemAudio(false);
    run(2.0);
    const float heard = sourceStatus(system).peak[0];
    EXPECT_NEAR(heard, 0.25f, 0.01f) << "the system source hears the engine's tone";

    engine_->connect(system, speakers);
    run(1.0);
    engine_->disconnect(tone, speakers);
    run(2.0);
    sourceStatus(system); // forget the time when the tone still played
    run(2.0);
    EXPECT_GT(sourceStatus(system).peak[0], 0.1f) << "the loop keeps sounding without the tone";
}

TEST_F(MixEngineTapTest, MuteOriginalReopensTheTap) {
    const Uuid source = engine_->addAppSource(player, "Player", false);
    run(0.6);
    EXPECT_FALSE(processes().isMuted(player));
    engine_->setMuteOriginal(source, true);
    run(0.1);
    EXPECT_TRUE(sourceStatus(source).muteOriginal);
    EXPECT_TRUE(sourceStatus(source).connected);
    EXPECT_TRUE(processes().isMuted(player));
    engine_->removeSource(source);
    EXPECT_EQ(processes().tapCount(), 0u);
    EXPECT_FALSE(processes().isMuted(player));
}

TEST_F(MixEngineTapTest, BeforeMacOS14Point2OnlyDevicesAreChecked) {
    const Uuid source = engine_->addAppSource(player, "Player", false);
    run(0.6);
    processes().setOperatingSystemVersion({14, 1, 0});
    ASSERT_TRUE(processes().quitApp(player));
    ASSERT_TRUE(processes().startApp(player));
    run(1.1);
    EXPECT_TRUE(sourceStatus(source).connected) << "the pass leaves taps alone";
    processes().setOperatingSystemVersion({14, 2, 0});
    run(0.6);
    EXPECT_TRUE(sourceStatus(source).connected);
}

} // namespace

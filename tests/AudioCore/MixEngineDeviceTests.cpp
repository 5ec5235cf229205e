// The engine on the simulated host: device sources and outputs, the health pass's repairs when
// devices come and go or change rate, and the driver devices' volume, all in virtual time.
#include "CaptureError.h"
#include "MixEngineDeviceSupport.h"
#include "WavError.h"

#include <CoreAudio/AudioHardware.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace audiocore;
using namespace mixdevicetest;

namespace {

// Every input plays the 441 sine set up by deviceConfig. The bridge device has volume elements 0,
// 1 and 2; the bridge-suffixed device and the third driver device each have only element 0.
host::World deviceWorld() {
    host::World world;
    world.devices.push_back(deviceConfig("usb-headset", 48000, {2}, {2}));
    world.devices.push_back(deviceConfig("builtin-mic", 44100, {1}, {}));
    world.devices.push_back(deviceConfig("speakers", 48000, {}, {2}));
    auto bridge = deviceConfig(std::string(AudioDevices::bridgeUID), 48000, {2}, {2});
    bridge.volumeElements = {0, 1, 2};
    world.devices.push_back(bridge);
    auto extra = deviceConfig(std::string(AudioDevices::bridgeUID) + ".0c1e4a52-3f5d-4a8e-9b61-0f2d3c4b5a69",
                              48000, {2}, {2});
    extra.volumeElements = {0};
    world.devices.push_back(extra);
    auto other = deviceConfig("com.tolvi.audiobridge.devicex", 48000, {2}, {2});
    other.volumeElements = {0};
    world.devices.push_back(other);
    return world;
}

class MixEngineDeviceTest : public EngineOnHost {
protected:
    void SetUp() override { startHost(deviceWorld()); }
};

TEST_F(MixEngineDeviceTest, UnpluggedInputIsDroppedAndReopenedWithAFreshGrace) {
    const Uuid source = engine_->addSource(input("builtin-mic"));
    const Uuid out = engine_->addOutput(output("speakers"));
    engine_->connect(source, out);
    // 3 s is 1000 mixer passes, long enough for the source's level to settle.
    run(3.0);
    const MixSourceStatus before = sourceStatus(source);
    EXPECT_TRUE(before.connected);
    EXPECT_GT(before.peak[0], 0.4f);

    ASSERT_TRUE(host_->hardware().unplug("builtin-mic"));
    // 0.6 s is 200 passes of 3 ms.
    run(0.6); // one health pass
    MixSourceStatus gone = sourceStatus(source);
    EXPECT_FALSE(gone.connected);
    // A source without its device reports no channels and no latency, not its last values.
    EXPECT_EQ(gone.deviceChannels, 0);
    EXPECT_EQ(gone.latencyMS, 0.0);

    ASSERT_TRUE(host_->hardware().replug("builtin-mic"));
    run(0.6);
    EXPECT_TRUE(sourceStatus(source).connected);
    run(3.0);
    const MixSourceStatus back = sourceStatus(source);
    EXPECT_GT(back.peak[0], 0.4f) << "it mixes again";
    // The device was reopened without counting the gap as dropouts or the output as underrunning.
    EXPECT_EQ(back.dropouts, 0);
    EXPECT_EQ(outputStatus(out).underruns, 0u);
}

TEST_F(MixEngineDeviceTest, OutputThatChangesRateIsReopenedAtTheNewRate) {
    const Uuid tone = engine_->addTone(440, -18);
    const Uuid out = engine_->addOutput(output("speakers"));
    engine_->connect(tone, out);
    run(2.0);
    ASSERT_TRUE(host_->hardware().setNominalRate("speakers", 44100));
    // One pass tears it down, a later one reopens it: right after that pass, before anything is mixed
    // into it or played, its ring holds exactly 40 ms of silence at the new rate, 1764 frames.
    for (int pass = 0; pass < 400 && outputStatus(out).sampleRate != 44100.0; ++pass) {
        run(0.003);
    }
    ASSERT_EQ(outputStatus(out).sampleRate, 44100.0);
    // 1764 / 44100 × 1000 = 40 ms, the silence in the ring the moment it is reopened.
    EXPECT_DOUBLE_EQ(outputStatus(out).latencyMS, 1764.0 / 44100.0 * 1000.0);
    run(5.0);
    const MixOutputStatus status = outputStatus(out);
    EXPECT_TRUE(status.connected);
    // One 512-frame cycle at 44.1 kHz is about 11.6 ms, so the tolerance is 12 ms around 40.
    EXPECT_NEAR(status.latencyMS, 40.0, 12.0); // the device plays in cycles of 512 frames
    EXPECT_GT(status.peak[0], 0.1f);
}

// A device output is not a recorder: starting a recording on it fails with the engine's text, and the
// other recorder operations do nothing to it.
TEST_F(MixEngineDeviceTest, ADeviceOutputIsNotARecorder) {
    const Uuid out = engine_->addOutput(output("speakers"));
    try {
        // Recording is refused with a WavError, before any folder or file is created.
        engine_->startRecording(out, folder_, SampleFormat::int24);
        FAIL() << "a device output cannot record";
    } catch (const WavError& error) {
        EXPECT_EQ(error.description(), "Not a recorder");
    }
    engine_->pauseRecording(out);
    engine_->resumeRecording(out);
    // Stopping a recording that never started gives no result.
    EXPECT_EQ(engine_->stopRecording(out), std::nullopt);
    EXPECT_EQ(outputStatus(out).recording, RecorderState::idle);
    EXPECT_FALSE(std::filesystem::exists(folder_)) << "no folder or file is made for it";
}

TEST_F(MixEngineDeviceTest, VanishedOutputReportsNoDevice) {
    const Uuid out = engine_->addOutput(output("usb-headset"));
    run(0.3);
    EXPECT_EQ(outputStatus(out).deviceChannels, 2);
    ASSERT_TRUE(host_->hardware().unplug("usb-headset"));
    run(0.6);
    const MixOutputStatus status = outputStatus(out);
    EXPECT_FALSE(status.connected);
    EXPECT_EQ(status.deviceChannels, 0);
    EXPECT_EQ(status.latencyMS, 0.0);
    EXPECT_EQ(status.underruns, 0u);
    ASSERT_TRUE(host_->hardware().replug("usb-headset"));
    run(0.6);
    EXPECT_TRUE(outputStatus(out).connected);
}

TEST_F(MixEngineDeviceTest, DeviceCannotBeSentIntoItself) {
    const Uuid source = engine_->addSource(input("usb-headset"));
    const Uuid same = engine_->addOutput(output("usb-headset"));
    const Uuid other = engine_->addOutput(output("speakers"));
    try {
        engine_->connect(source, same);
        FAIL();
    } catch (const CaptureError& error) {
        // The device is named in the message by its name, which deviceConfig builds as the UID
        // plus " device".
        EXPECT_EQ(error.description(), "usb-headset device cannot be sent into itself: it would feed back");
    }
    EXPECT_TRUE(outputStatus(same).sources.empty());
    // Connected together, as a stored patch is: the cable that would feed back is left out.
    EXPECT_EQ(engine_->connect({{source, same}, {source, other}}), 1u);
    EXPECT_TRUE(outputStatus(same).sources.empty());
    EXPECT_EQ(outputStatus(other).sources.size(), 1u);
}

TEST_F(MixEngineDeviceTest, DriverDevicesArePlayedAtFullVolumeAndNamed) {
    struct Case {
        std::string uid;
        bool virtualMic;
        UInt32 element;
    };
    const std::string bridge(AudioDevices::bridgeUID);
    // The plain bridge is checked on element 1; the other two on element 0, their only element.
    for (const Case& c :
         {Case{bridge, true, 1}, Case{bridge + ".0c1e4a52-3f5d-4a8e-9b61-0f2d3c4b5a69", true, 0},
          Case{"com.tolvi.audiobridge.devicex", true, 0}}) {
        const AudioOutputDevice device = output(c.uid);
        // The volume is lowered first, so reading 1.0 afterwards proves that addOutput raised it.
        ASSERT_TRUE(AudioDevices::setOutputVolume(device.id, 0.25f));
        const Uuid out = engine_->addOutput(device);
        EXPECT_EQ(host_->hardware().device(c.uid)->volume(c.element), 1.0f) << c.uid;
        const MixOutputStatus status = outputStatus(out);
        EXPECT_EQ(status.isVirtualMic, c.virtualMic) << c.uid;
        // Only the plain bridge is renamed; the other driver devices keep their listed names.
        EXPECT_EQ(status.name, c.uid == bridge ? "Virtual microphone" : device.name);
    }
}

TEST_F(MixEngineDeviceTest, OtherDevicesKeepTheirVolume) {
    host_->stop();
    host::World world = deviceWorld();
    // Gives the speakers a volume element, so their volume can be set and read back.
    world.devices[2].volumeElements = {0};
    startHost(world);
    const AudioOutputDevice speakers = output("speakers");
    ASSERT_TRUE(AudioDevices::setOutputVolume(speakers.id, 0.25f));
    const Uuid out = engine_->addOutput(speakers);
    EXPECT_EQ(host_->hardware().device("speakers")->volume(0), 0.25f);
    EXPECT_FALSE(outputStatus(out).isVirtualMic);
    EXPECT_EQ(outputStatus(out).name, "speakers device");
}

// A device as wide as a world may describe it, 128 channels each way in two streams of 64, is mixed
// from its last channel and played to it.
TEST_F(EngineOnHost, TheWidestDeviceIsMixedFromAndPlayedToItsLastChannel) {
    host::World world;
    // Two streams of 64 in each direction make 128 channels; index 127 is the last.
    world.devices.push_back(deviceConfig("wide", 48000, {64, 64}, {64, 64}));
    startHost(world);
    const Uuid source = engine_->addSource(input("wide"));
    const Uuid out = engine_->addOutput(output("wide"));
    const Uuid recorder = engine_->addRecorder("Recorder");
    const Uuid tone = engine_->addTone(440, -6);
    engine_->setSourceChannels(source, {127});
    engine_->setOutputChannels(out, {127});
    engine_->connect(source, recorder);
    engine_->connect(tone, out);
    run(3.0);
    const auto level = host_->hardware().outputLevel("wide");
    ASSERT_TRUE(level);
    ASSERT_EQ(level->peak.size(), 128u);
    EXPECT_GT(level->peak[127], 0.4f);
    // Only the chosen channel is played: its neighbour stays silent.
    EXPECT_EQ(level->peak[126], 0.0f);
    const MixSourceStatus status = sourceStatus(source);
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.deviceChannels, 128);
    EXPECT_GT(status.peak[0], 0.4f);
    // With only channel 127 selected, both of the source's peaks carry the signal.
    EXPECT_GT(status.peak[1], 0.4f);
    EXPECT_EQ(status.dropouts, 0);
    EXPECT_TRUE(outputStatus(out).connected);
    EXPECT_EQ(outputStatus(out).deviceChannels, 128);
}

TEST_F(MixEngineDeviceTest, FailedOpenAddsNothing) {
    AudioInputDevice missing = input("builtin-mic");
    // 9999 is not one of this world's devices, so opening it fails.
    missing.id = 9999;
    EXPECT_THROW(engine_->addSource(missing), CaptureError);
    AudioOutputDevice gone = output("speakers");
    // The output's unit fails to start, so addOutput throws and keeps nothing.
    host_->faults().failNext(host::Faults::Call::OutputUnitStart, -10851);
    EXPECT_THROW(engine_->addOutput(gone), CaptureError);
    const MixSnapshot snap = engine_->snapshot();
    EXPECT_TRUE(snap.sources.empty());
    EXPECT_TRUE(snap.outputs.empty());
}

TEST_F(MixEngineDeviceTest, ARestoredSourceThatDoesNotOpenWaitsForTheHealthPass) {
    // The failing start makes the restored source's first open fail.
    host_->faults().failNext(host::Faults::Call::OutputUnitStart, -50);
    const Uuid source = engine_->restoreSource(input("usb-headset"));
    const MixSourceStatus waiting = sourceStatus(source);
    EXPECT_FALSE(waiting.connected);
    // A source that did not open keeps its kind, UID and name, so it can be shown and retried.
    EXPECT_EQ(waiting.kind, MixSourceKind::device);
    EXPECT_EQ(waiting.deviceUID, "usb-headset");
    EXPECT_EQ(waiting.name, "usb-headset device");
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u) << "the failed capture is released";
    // Within 0.6 s a health pass opens it again.
    run(0.6);
    EXPECT_TRUE(sourceStatus(source).connected);
    // Without an armed fault, a restored source is connected as soon as it is restored.
    EXPECT_TRUE(sourceStatus(engine_->restoreSource(input("builtin-mic"))).connected) << "opened at once";
}

TEST_F(MixEngineDeviceTest, DeviceThatFailsToReopenIsRetriedOnEveryPass) {
    const Uuid source = engine_->addSource(input("usb-headset"));
    ASSERT_TRUE(host_->hardware().unplug("usb-headset"));
    run(0.6);
    ASSERT_TRUE(host_->hardware().replug("usb-headset"));
    // The fault matches any object and fails the next two starts.
    host_->faults().failNext(host::Faults::Call::OutputUnitStart, -50, {}, 2);
    // 1.1 s holds two health passes, and each one's reopen fails.
    run(1.1); // two passes fail to start it
    EXPECT_FALSE(sourceStatus(source).connected);
    run(0.6);
    // The third pass finds no armed fault left and reconnects the source.
    EXPECT_TRUE(sourceStatus(source).connected);
}

TEST_F(MixEngineDeviceTest, RemovingReleasesEveryUnit) {
    const Uuid source = engine_->addSource(input("usb-headset"));
    const Uuid out = engine_->addOutput(output("speakers"));
    run(0.5);
    // One unit for the capture and one for the output.
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 2u);
    engine_->removeSource(source);
    engine_->removeOutput(out);
    // Removing releases the units at once, without a mixer pass.
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
}

// Real threads on the system clock: the host's device threads play from the rings the mixer thread
// fills, while the main thread edits and reads the engine.
TEST_F(MixEngineDeviceTest, RealThreadsPlayTheMixToADevice) {
    // Replaced by a host in real time, where the engine's own thread runs the passes.
    host_->stop();
    startHost(deviceWorld(), false);
    const Uuid tone = engine_->addTone(440, -6);
    const Uuid out = engine_->addOutput(output("speakers"));
    engine_->connect(tone, out);
    engine_->start();
    float heard = 0.0f;
    // Polls every 2 ms for up to 5 s and stops as soon as the tone is heard.
    for (int i = 0; i < 2500 && heard < 0.4f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Toggles the gain between 0 and -0.5 on each poll, so the main thread edits the engine
        // while the mixer thread reads it.
        engine_->setOutputGain(out, -(i % 2) * 0.5);
        if (const auto level = host_->hardware().outputLevel("speakers"); level && !level->peak.empty()) {
            heard = std::max(heard, level->peak[0]);
        }
    }
    engine_->stop();
    EXPECT_GT(heard, 0.4f) << "the device played the tone";
    EXPECT_TRUE(outputStatus(out).connected);
}

// Counts the entries in /proc/self/task, one for each thread of this process.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Starting a started engine or stopping a stopped one changes nothing: one mixer thread while it runs,
// none once it stops, and the devices' units and procedures untouched either way.
TEST_F(MixEngineDeviceTest, StartAndStopTwiceKeepOneMixerThreadAndTheDevicesAsTheyAre) {
    host_->stop();
    startHost(deviceWorld(), false);
    const Uuid tone = engine_->addTone(440, -6);
    const Uuid out = engine_->addOutput(output("speakers"));
    engine_->connect(tone, out);
    const std::size_t threads = threadCount();
    const std::size_t units = audiotoolbox::liveUnitCount();
    const std::size_t procs = host_->runningIOProcCount();
    // The speakers output is the only device here, so it holds the only unit.
    ASSERT_EQ(units, 1u);
    for (int round = 0; round < 2; ++round) {
        engine_->start();
        engine_->start();
        // The second start added no thread beyond the one the first started.
        EXPECT_EQ(threadCount(), threads + 1) << "round " << round;
        EXPECT_EQ(audiotoolbox::liveUnitCount(), units);
        EXPECT_EQ(host_->runningIOProcCount(), procs);
        engine_->stop();
        engine_->stop();
        // Stopping joins the mixer thread, and a second stop removes nothing more.
        EXPECT_EQ(threadCount(), threads) << "round " << round;
        EXPECT_EQ(audiotoolbox::liveUnitCount(), units);
        EXPECT_EQ(host_->runningIOProcCount(), procs);
        // The device output stays connected while the engine is stopped.
        EXPECT_TRUE(outputStatus(out).connected);
    }
}

} // namespace

// Driver plug-ins as HAL objects of the simulated host: the plug-in object found by bundle ID, its
// devices in the device list, I/O through the driver, restarts of the audio server, broken bundles and
// drivers that throw.
#include "PlugInFixture.h"
#include "PlugInLoopback.h"
#include "UnitHelpers.h"

#include <AudioToolbox/AudioToolbox.h>
#include <host/ProcessModel.h>

#include <algorithm>

using namespace hosttest;

namespace {

// Returns a placeholder for null or non-string values, and an empty string when the conversion
// yields nothing.
std::string text(CFPropertyListRef value) {
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return "<not a string>";
    return cf::toString(static_cast<CFStringRef>(value)).value_or("");
}

// Adds nothing to the shared fixture; it only gives these tests their own name.
class PlugInHost : public PlugInHostTest {};

} // namespace

TEST_F(PlugInHost, BundleIDFindsThePlugInObjectThatForwardsItsCustomProperty) {
    const auto plugIn = plugInFor(testDriverID);
    ASSERT_TRUE(plugIn.has_value());
    ASSERT_NE(*plugIn, 0u);
    EXPECT_EQ(get<AudioClassID>(*plugIn, kAudioObjectPropertyClass), AudioClassID{kAudioPlugInClassID});
    EXPECT_EQ(getString(*plugIn, kAudioObjectPropertyManufacturer), "Test Maker");
    // An unknown bundle ID still succeeds and yields object 0, not nullopt.
    EXPECT_EQ(plugInFor("com.example.missing"), AudioObjectID{0});

    // The qualifier is one string reference: any other size is refused.
    const auto bidp = address(kAudioHardwarePropertyTranslateBundleIDToPlugIn);
    // The bundle-ID translation is called here with a four-byte qualifier instead of a string
    // reference, and the host refuses it with a size error before looking anything up.
    AudioObjectID found = 0;
    UInt32 size = sizeof found;
    UInt32 shortQualifier = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &bidp, sizeof shortQualifier,
                                         &shortQualifier, &size, &found),
              kAudioHardwareBadPropertySizeError);

    const auto value = address(testValueProperty);
    // The driver's custom property is forwarded by the plug-in object: present, settable, and
    // eight bytes, one reference.
    ASSERT_TRUE(AudioObjectHasProperty(*plugIn, &value));
    Boolean settable = false;
    EXPECT_EQ(AudioObjectIsPropertySettable(*plugIn, &value, &settable), noErr);
    EXPECT_TRUE(settable);
    UInt32 dataSize = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(*plugIn, &value, 0, nullptr, &dataSize), noErr);
    EXPECT_EQ(dataSize, 8u);

    // written keeps its reference; getPlist hands back a reference the caller owns, released when
    // read goes out of scope.
    cf::Ref<CFStringRef> written = cf::string("hello");
    ASSERT_EQ(setPlist(*plugIn, testValueProperty, written.get()), noErr);
    const auto read = getPlist(*plugIn, testValueProperty);
    EXPECT_EQ(text(read.get()), "hello");
    // A buffer too small for the reference gets nothing (and leaks nothing).
    CFPropertyListRef tooSmall[1] = {nullptr};
    UInt32 four = 4;
    EXPECT_NE(AudioObjectGetPropertyData(*plugIn, &value, 0, nullptr, &four, tooSmall), noErr);
}

TEST_F(PlugInHost, DevicesAreListedAfterTheHardwareWithTheDriversProperties) {
    const auto devices = deviceList();
    ASSERT_EQ(devices.size(), 5u); // the four built-in devices, then the test driver's
    const AudioObjectID device = devices.back();
    EXPECT_EQ(deviceWithUID(testDeviceUID), device);
    // The host's own object table agrees with the UID translation.
    EXPECT_EQ(host->objects().deviceID(testDeviceUID), device);

    EXPECT_EQ(get<AudioClassID>(device, kAudioObjectPropertyClass), AudioClassID{kAudioDeviceClassID});
    EXPECT_EQ(getString(device, kAudioDevicePropertyDeviceUID), testDeviceUID);
    EXPECT_EQ(getString(device, kAudioObjectPropertyName), "Test Loopback");
    EXPECT_EQ(get<Float64>(device, kAudioDevicePropertyNominalSampleRate), 48000.0);
    EXPECT_EQ(get<UInt32>(device, kAudioDevicePropertyTransportType), UInt32{'virt'});
    EXPECT_EQ(get<UInt32>(device, kAudioDevicePropertyDeviceIsAlive), 1u);
    // Each direction has one stream of two channels.
    EXPECT_EQ(streamChannels(device, kAudioObjectPropertyScopeInput), std::vector<UInt32>{2});
    EXPECT_EQ(streamChannels(device, kAudioObjectPropertyScopeOutput), std::vector<UInt32>{2});

    // The plug-in lists the same device under the host's ID, and owns it.
    const AudioObjectID plugIn = plugInFor(testDriverID).value_or(0);
    const auto list = address(kAudioPlugInPropertyDeviceList);
    // Room for four IDs; the size that comes back shows only one was written.
    AudioObjectID listed[4] = {};
    UInt32 size = sizeof listed;
    ASSERT_EQ(AudioObjectGetPropertyData(plugIn, &list, 0, nullptr, &size, listed), noErr);
    ASSERT_EQ(size, sizeof(AudioObjectID));
    EXPECT_EQ(listed[0], device);
    EXPECT_EQ(get<AudioObjectID>(device, kAudioObjectPropertyOwner), plugIn);
    // Ownership runs device, then plug-in, then the system object.
    EXPECT_EQ(get<AudioObjectID>(plugIn, kAudioObjectPropertyOwner), AudioObjectID{kAudioObjectSystemObject});
    // The driver's streams and controls are not objects of the host.
    const auto streams = address(kAudioDevicePropertyStreams);
    // Streams are not exposed, so the device does not answer this property.
    EXPECT_FALSE(AudioObjectHasProperty(device, &streams));
}

TEST_F(PlugInHost, OutputVolumeIsTheDriversVolumeControl) {
    const AudioObjectID device = deviceWithUID(testDeviceUID);
    // Only the main element of the output scope has a volume: no per-channel or input volume.
    const auto main = address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0);
    ASSERT_TRUE(AudioObjectHasProperty(device, &main));
    for (UInt32 element : {1u, 2u}) {
        const auto other =
            address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element);
        EXPECT_FALSE(AudioObjectHasProperty(device, &other)) << element;
    }
    const auto input = address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 0);
    EXPECT_FALSE(AudioObjectHasProperty(device, &input));
    Boolean settable = false;
    EXPECT_EQ(AudioObjectIsPropertySettable(device, &main, &settable), noErr);
    EXPECT_TRUE(settable);
    // The volume starts at full scale.
    EXPECT_EQ(get<Float32>(device, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0),
              1.0f);
    // Drains pending main-queue work before the listener is added, so only notifications from the
    // set below are counted.
    dispatch::drainMainQueue();
    ListenerCount volume(device, main);
    const Float32 half = 0.5f;
    ASSERT_EQ(AudioObjectSetPropertyData(device, &main, 0, nullptr, sizeof half, &half), noErr);
    // Listeners are called through the main queue, so it is drained before the count is read.
    dispatch::drainMainQueue();
    EXPECT_EQ(*volume.count, 1);
    EXPECT_NEAR(*get<Float32>(device, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0),
                0.5f, 1e-6);
    // sizeof wrongSize - 1 is three bytes, not the four of a Float32, so the set is refused with a
    // size error.
    const UInt32 wrongSize = 1;
    EXPECT_EQ(AudioObjectSetPropertyData(device, &main, 0, nullptr, sizeof wrongSize - 1, &wrongSize),
              kAudioHardwareBadPropertySizeError);
}

TEST_F(PlugInHost, OutputUnitPlaysARampThatAnIOProcHearsBackSampleForSample) {
    const AudioObjectID device = deviceWithUID(testDeviceUID);
    ASSERT_NE(device, 0u);
    LoopbackProbe probe;

    // The player: the HAL output unit with a render callback that plays the ramp.
    struct Player {
        // The render callback's context, through which it reaches the probe.
        LoopbackProbe* probe;
    } player{&probe};
    // A lambda without captures converts to the plain function pointer the callback struct needs.
    AURenderCallback render = [](void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp* time,
                                 UInt32, UInt32 frames, AudioBufferList* io) -> OSStatus {
        auto& p = *static_cast<Player*>(context)->probe;
        // A negative firstPlayed means unset; the first render call stores its sample time, which
        // the recorder uses to line up the ramp.
        if (p.firstPlayed.load() < 0)
            p.firstPlayed.store(static_cast<int64_t>(time->mSampleTime));
        // One buffer per channel; sample i gets the ramp value at absolute frame played + i for
        // that channel.
        for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch) {
            auto* s = static_cast<float*>(io->mBuffers[ch].mData);
            for (UInt32 i = 0; i < frames; ++i)
                s[i] = rampAt(p.played + i, ch);
        }
        // Advancing played makes the next call continue the ramp where this one stopped.
        p.played += frames;
        return noErr;
    };
    AudioUnit unit = newHALUnit();
    ASSERT_NE(unit, nullptr);
    // The device, client format and render callback are set before AudioUnitInitialize.
    ASSERT_EQ(setUnit(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, device),
              noErr);
    ASSERT_EQ(
        setUnit(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, clientFormat(48000, 2)),
        noErr);
    ASSERT_EQ(setUnit(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                      AURenderCallbackStruct{render, &player}),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    // The recorder: an IOProc on the same device.
    AudioDeviceIOProcID recorder = nullptr;
    // The recorder starts before the output unit, so it is running from the first cycle that
    // carries the ramp.
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &recordRamp, &probe, &recorder), noErr);
    ASSERT_EQ(AudioDeviceStart(device, recorder), noErr);
    ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    EXPECT_EQ(get<UInt32>(device, kAudioDevicePropertyDeviceIsRunning), 1u);

    // One second of virtual time, 48,000 frames at 48 kHz.
    host->advance(1'000'000'000);
    // Stops both clients before destroying the IOProc and disposing of the unit.
    ASSERT_EQ(AudioOutputUnitStop(unit), noErr);
    ASSERT_EQ(AudioDeviceStop(device, recorder), noErr);
    ASSERT_EQ(AudioDeviceDestroyIOProcID(device, recorder), noErr);
    ASSERT_EQ(AudioComponentInstanceDispose(unit), noErr);
    // With every client stopped, the device no longer runs.
    EXPECT_EQ(get<UInt32>(device, kAudioDevicePropertyDeviceIsRunning), 0u);

    EXPECT_EQ(probe.wrong.load(), 0u) << "first wrong frame at sample time " << probe.firstWrong.load();
    EXPECT_EQ(probe.firstPlayed.load(), 512); // the first cycle's output time
    EXPECT_EQ(probe.silent.load(), 512u);     // before it, the loop holds nothing
    EXPECT_GT(probe.heard.load(), 47000u);    // a second's worth, less the first cycles
    // Disposing of the unit also removed the IOProc it used on the device.
    EXPECT_EQ(host->ioProcCount(), 0u);
}

TEST_F(PlugInHost, TwoRecordersHearTheSameAndStopAloneKeepsTheOtherRunning) {
    const AudioObjectID device = deviceWithUID(testDeviceUID);
    LoopbackProbe first, second;
    AudioDeviceIOProcID player = nullptr, a = nullptr, b = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &playRamp, &first, &player), noErr);
    // Recorder a shares the player's probe, so it knows from the start where the ramp begins.
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &recordRamp, &first, &a), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &recordRamp, &second, &b), noErr);
    for (auto id : {player, a, b})
        ASSERT_EQ(AudioDeviceStart(device, id), noErr);
    host->advance(100'000'000);
    // Only now does the second probe learn where the ramp starts.
    second.firstPlayed.store(first.firstPlayed.load());
    host->advance(100'000'000);
    // Stopping one recorder leaves the device running for the player and b.
    ASSERT_EQ(AudioDeviceStop(device, a), noErr);
    host->advance(100'000'000);
    EXPECT_EQ(first.wrong.load(), 0u);
    // The second recorder knew the ramp's start only after 0.1 s; from then on it heard every frame.
    EXPECT_GT(second.heard.load(), 9000u);
    EXPECT_EQ(get<UInt32>(device, kAudioDevicePropertyDeviceIsRunning), 1u);
    for (auto id : {player, b})
        ASSERT_EQ(AudioDeviceStop(device, id), noErr);
    // Every IOProc is destroyed, stopped ones too.
    for (auto id : {player, a, b})
        ASSERT_EQ(AudioDeviceDestroyIOProcID(device, id), noErr);
}

TEST_F(PlugInHost, InputUnitHearsTheRampThatAnIOProcPlays) {
    const AudioObjectID device = deviceWithUID(testDeviceUID);
    struct Recorder {
        AudioUnit unit = nullptr;
        LoopbackProbe* probe = nullptr;
        // Fixed per-call buffers for up to 8192 frames: one per channel for the render, and an
        // interleaved copy for the check.
        float left[8192], right[8192], both[2 * 8192];
        // Keeps the last render's status for the check after the unit stops.
        OSStatus status = noErr;
    } recorder;
    LoopbackProbe probe;
    recorder.probe = &probe;
    AURenderCallback input = [](void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                                UInt32 bus, UInt32 frames, AudioBufferList*) -> OSStatus {
        auto& r = *static_cast<Recorder*>(context);
        // Aligned stack storage for a buffer list of two buffers.
        alignas(AudioBufferList) unsigned char storage[TOLVI_AUDIO_BUFFER_LIST_SIZE(2)];
        auto* list = reinterpret_cast<AudioBufferList*>(storage);
        list->mNumberBuffers = 2;
        // Each buffer is one Float32 channel of frames * 4 bytes.
        list->mBuffers[0] = {1, frames * 4, r.left};
        list->mBuffers[1] = {1, frames * 4, r.right};
        r.status = AudioUnitRender(r.unit, flags, time, bus, frames, list);
        // checkHeard takes interleaved frames stamped with the cycle's sample time, so both
        // channels are woven together.
        for (UInt32 i = 0; i < frames; ++i) {
            r.both[2 * i] = r.left[i];
            r.both[2 * i + 1] = r.right[i];
        }
        checkHeard(*r.probe, r.both, frames, static_cast<int64_t>(time->mSampleTime));
        return r.status;
    };
    AudioStreamBasicDescription format{};
    // configureInputUnit also reports the format it chose, checked below.
    recorder.unit = configureInputUnit(device, input, &recorder, &format);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mSampleRate, 48000.0);
    ASSERT_EQ(AudioUnitInitialize(recorder.unit), noErr);

    AudioDeviceIOProcID player = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &playRamp, &probe, &player), noErr);
    ASSERT_EQ(AudioDeviceStart(device, player), noErr);
    ASSERT_EQ(AudioOutputUnitStart(recorder.unit), noErr);
    host->advance(500'000'000);
    ASSERT_EQ(AudioOutputUnitStop(recorder.unit), noErr);
    ASSERT_EQ(AudioDeviceStop(device, player), noErr);
    ASSERT_EQ(AudioDeviceDestroyIOProcID(device, player), noErr);
    ASSERT_EQ(AudioComponentInstanceDispose(recorder.unit), noErr);
    EXPECT_EQ(recorder.status, noErr);
    EXPECT_EQ(probe.wrong.load(), 0u) << "first wrong frame at sample time " << probe.firstWrong.load();
    // Half a second is 24,000 frames at 48 kHz; less the first cycles, more than 23,000 are heard.
    EXPECT_GT(probe.heard.load(), 23000u);
}

TEST_F(PlugInHost, RestartKeepsTheStoredValueAndPublishesTheDeviceAgain) {
    const AudioObjectID plugIn = plugInFor(testDriverID).value_or(0);
    const AudioObjectID oldDevice = deviceWithUID(testDeviceUID);
    cf::Ref<CFStringRef> kept = cf::string("kept");
    ASSERT_EQ(setPlist(plugIn, testValueProperty, kept.get()), noErr);

    LoopbackProbe probe;
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(oldDevice, &recordRamp, &probe, &proc), noErr);
    ASSERT_EQ(AudioDeviceStart(oldDevice, proc), noErr);
    // 20 ms of virtual time, so the IOProc is running when the restart comes.
    host->advance(20'000'000);

    // From here the driver's stored writes fail, though the driver itself accepts them.
    host->plugIns().setStorageWritesFail(true);
    cf::Ref<CFStringRef> lost = cf::string("lost");
    ASSERT_EQ(setPlist(plugIn, testValueProperty, lost.get()), noErr);
    EXPECT_EQ(text(getPlist(plugIn, testValueProperty).get()), "lost"); // held by the driver, not stored

    // Drained before adding listeners, so only the restart's notifications are counted.
    dispatch::drainMainQueue();
    ListenerCount devices(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices));
    ListenerCount alive(oldDevice, address(kAudioDevicePropertyDeviceIsAlive));
    // restart returns the number of plug-ins loaded again: only the test driver.
    EXPECT_EQ(host->plugIns().restart(), 1u);
    dispatch::drainMainQueue();
    EXPECT_GE(*devices.count, 1);
    // The old device reports it is no longer alive exactly once.
    EXPECT_EQ(*alive.count, 1);

    // The old objects are gone from the lists; their clients were stopped.
    EXPECT_EQ(host->runningIOProcCount(), 0u);
    EXPECT_EQ(get<UInt32>(oldDevice, kAudioDevicePropertyDeviceIsAlive), 0u);
    // The old device refuses to start, yet its IOProc can still be destroyed so the client can
    // clean up.
    EXPECT_EQ(AudioDeviceStart(oldDevice, proc), kAudioHardwareBadDeviceError);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(oldDevice, proc), noErr);

    const AudioObjectID newPlugIn = plugInFor(testDriverID).value_or(0);
    const AudioObjectID newDevice = deviceWithUID(testDeviceUID);
    EXPECT_NE(newPlugIn, 0u);
    // A restart gives new object IDs to the plug-in and its device.
    EXPECT_NE(newPlugIn, plugIn);
    ASSERT_NE(newDevice, 0u);
    EXPECT_NE(newDevice, oldDevice);
    EXPECT_EQ(deviceList().back(), newDevice);
    // The restored device is still the last of five.
    EXPECT_EQ(deviceList().size(), 5u);
    // The driver came back with what it had stored; the failed write is lost.
    EXPECT_EQ(text(getPlist(newPlugIn, testValueProperty).get()), "kept");

    // Writes still fail after the restart, until switched back.
    ASSERT_EQ(setPlist(newPlugIn, testValueProperty, lost.get()), noErr);
    // After writes are switched back and the host restarts, the value is still "kept", so the
    // "lost" write made after the first restart was not stored either.
    host->plugIns().setStorageWritesFail(false);
    host->plugIns().restart();
    EXPECT_EQ(text(getPlist(plugInFor(testDriverID).value_or(0), testValueProperty).get()), "kept");
}

// The broken bundle is written into the plug-in folder while the host runs, so only a restart sees
// it.
TEST_F(PlugInHost, BrokenBundlesAreSkippedAtStartAndRestart) {
    // A bundle that names a library it does not have, installed while the host runs.
    const auto broken = pluginhost::PlugInHost::plugInFolder(root) / "Broken.driver";
    std::filesystem::create_directories(broken / "Contents" / "MacOS");
    std::ofstream(broken / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << R"(<key>CFBundleIdentifier</key><string>com.example.broken</string>)"
        << R"(<key>CFBundleExecutable</key><string>Missing</string><key>CFPlugInFactories</key>)"
        << R"(<dict><key>11111111-2222-3333-4444-555555555555</key><string>Factory</string></dict>)"
        << R"(<key>CFPlugInTypes</key><dict><key>443ABAB8-E7B3-491A-B985-BEB9187030DB</key>)"
        << R"(<array><string>11111111-2222-3333-4444-555555555555</string></array></dict></dict></plist>)";
    // Only the test driver loads; the broken bundle is skipped without stopping the restart.
    EXPECT_EQ(host->plugIns().restart(), 1u);
    EXPECT_EQ(plugInFor("com.example.broken"), AudioObjectID{0});
    EXPECT_NE(plugInFor(testDriverID).value_or(0), 0u);
    EXPECT_NE(deviceWithUID(testDeviceUID), 0u);
}

// Without a root there is no plug-in folder: only the four built-in devices, and a restart loads
// nothing.
TEST(PlugInHostWithoutRoot, HasNoPlugIns) {
    dispatch::resetMainQueue();
    auto h = host::Host::start(host::World::builtIn());
    EXPECT_EQ(plugInFor(testDriverID), AudioObjectID{0});
    EXPECT_EQ(deviceList().size(), 4u);
    EXPECT_EQ(h->plugIns().restart(), 0u);
    h.reset();
    host::Host::stop();
}

// On failure install returns an empty path and sets error to a message naming the path.
TEST(PlugInInstall, RefusesWhatIsNotABundle) {
    std::string error;
    EXPECT_TRUE(
        host::PlugInServer::install("/nonexistent/X.driver", std::filesystem::temp_directory_path(), error)
            .empty());
    EXPECT_EQ(error, "There is no plug-in bundle at /nonexistent/X.driver.");
}

namespace {

// The identifier installVariant writes into the copy, and the UID of the device that copy's driver
// publishes.
constexpr const char* hostileID = "com.example.hostile";
constexpr const char* hostileDeviceUID = "com.example.hostile.device";

// Beside the test driver, a copy whose driver throws: from every property call, or in I/O cycles.
class HostilePlugIn : public PlugInHostTest {
protected:
    // The factory name goes into the copy's information file, which selects how its driver fails.
    explicit HostilePlugIn(const char* factory)
        : factory_(factory) {}
    // Called from the fixture's SetUp before the host starts, so the host loads this copy beside
    // the test driver.
    void installBundles() override { installVariant("Hostile.driver", hostileID, factory_); }

    // What the host logs while `action` runs.
    template <typename Action>
    static std::string logOf(Action action) {
        // Captures everything written to standard error while the action runs.
        testing::internal::CaptureStderr();
        action();
        return testing::internal::GetCapturedStderr();
    }
    // Checks both the drop line naming the bundle and its identifier and the reason text that
    // follows.
    static void expectDropped(const std::string& log, const std::string& reason) {
        EXPECT_NE(log.find("[host] dropping Hostile.driver (com.example.hostile): the driver threw in "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(reason), std::string::npos) << log;
    }

private:
    // Set from string literals in the subclasses, so it stays valid for the fixture's whole life.
    const char* factory_;
};

class PropertyThrowingPlugIn : public HostilePlugIn {
protected:
    PropertyThrowingPlugIn()
        : HostilePlugIn("ThrowingPropertiesFactory") {}
};

class IOThrowingPlugIn : public HostilePlugIn {
protected:
    IOThrowingPlugIn()
        : HostilePlugIn("ThrowingIOFactory") {}
};

// Fills every output sample with 0.25, mDataByteSize / 4 floats per buffer, skips a null output
// and counts its calls in the int behind the last argument.
OSStatus countCalls(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                    AudioBufferList* output, const AudioTimeStamp*, void* calls) {
    for (UInt32 b = 0; output && b < output->mNumberBuffers; ++b)
        std::fill_n(static_cast<float*>(output->mBuffers[b].mData), output->mBuffers[b].mDataByteSize / 4,
                    0.25f);
    ++*static_cast<int*>(calls);
    return noErr;
}

} // namespace

// The host started (the fixture would have failed otherwise) without the plug-in, which it names.
TEST_F(PropertyThrowingPlugIn, IsDroppedAtStartAndTheOthersLoad) {
    // Only the hostile copy is missing: the test driver loads and the fifth device is there.
    EXPECT_EQ(plugInFor(hostileID), AudioObjectID{0});
    EXPECT_NE(plugInFor(testDriverID).value_or(0), 0u);
    EXPECT_NE(deviceWithUID(testDeviceUID), 0u);
    EXPECT_EQ(deviceList().size(), 5u);

    std::size_t loaded = 0;
    const std::string log = logOf([&] { loaded = host->plugIns().restart(); });
    // The restart loads only the test driver again, since the hostile copy throws again and is
    // dropped with a logged reason.
    EXPECT_EQ(loaded, 1u);
    expectDropped(log, "bad plug-in: property call throws");
    EXPECT_NE(deviceWithUID(testDeviceUID), 0u);
}

TEST_F(IOThrowingPlugIn, IsDroppedAfterAThrowInACycleAndTheOthersPlayOn) {
    const AudioObjectID hostile = deviceWithUID(hostileDeviceUID);
    ASSERT_NE(hostile, 0u);
    int hostileCalls = 0, headsetCalls = 0;
    AudioDeviceIOProcID hostileProc = nullptr, headsetProc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(hostile, countCalls, &hostileCalls, &hostileProc), noErr);
    // A second IOProc on the headset shows whether the hardware keeps running once the hostile
    // plug-in is dropped.
    ASSERT_EQ(AudioDeviceCreateIOProcID(id(headsetUID), countCalls, &headsetCalls, &headsetProc), noErr);
    ASSERT_EQ(AudioDeviceStart(hostile, hostileProc), noErr);
    ASSERT_EQ(AudioDeviceStart(id(headsetUID), headsetProc), noErr);
    ListenerCount listChanges(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices));

    const std::string log = logOf([&] {
        host->advance(100'000'000); // the first cycle that hands the driver output throws
        dispatch::drainMainQueue(); // where the plug-in is dropped
    });
    expectDropped(log, "DoIOOperation during an I/O cycle: bad plug-in: I/O throws");
    // Once dropped, the hostile device and plug-in are gone from the lookups and the old device
    // reports it is not alive.
    EXPECT_EQ(deviceWithUID(hostileDeviceUID), 0u);
    EXPECT_EQ(get<UInt32>(hostile, kAudioDevicePropertyDeviceIsAlive), UInt32{0});
    EXPECT_EQ(plugInFor(hostileID), AudioObjectID{0});
    dispatch::drainMainQueue(); // the listeners hear of it
    EXPECT_GE(*listChanges.count, 1);

    // The call count before the next step, to show the headset's IOProc keeps being called.
    const int heard = headsetCalls;
    host->advance(100'000'000);
    EXPECT_GT(headsetCalls, heard) << "the hardware plays on";
    EXPECT_NE(deviceWithUID(testDeviceUID), 0u);
    // The dropped device's IOProc can still be destroyed without error.
    EXPECT_EQ(AudioDeviceDestroyIOProcID(hostile, hostileProc), noErr);
    EXPECT_EQ(AudioDeviceStop(id(headsetUID), headsetProc), noErr);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(id(headsetUID), headsetProc), noErr);
}

TEST_F(IOThrowingPlugIn, APropertyCallThatThrowsFailsAndDropsThePlugIn) {
    const AudioObjectID plugIn = plugInFor(hostileID).value_or(0);
    ASSERT_NE(plugIn, 0u);
    // A property that this driver throws on when asked.
    const auto a = address('thrw');
    CFPropertyListRef value = nullptr;
    UInt32 size = sizeof value;
    const std::string log = logOf([&] {
        // The throw reaches the client as an unspecified error.
        EXPECT_EQ(AudioObjectGetPropertyData(plugIn, &a, 0, nullptr, &size, &value),
                  kAudioHardwareUnspecifiedError);
        // Until it is dropped, every call fails at once, without reaching the driver.
        EXPECT_EQ(getString(deviceWithUID(hostileDeviceUID), kAudioObjectPropertyName), std::nullopt);
        dispatch::drainMainQueue();
    });
    // The log names the call that threw.
    expectDropped(log, "GetPropertyData: bad plug-in: property call throws");
    EXPECT_EQ(deviceWithUID(hostileDeviceUID), 0u);
    EXPECT_NE(deviceWithUID(testDeviceUID), 0u);
    // The I/O-throwing driver only throws when asked for I/O or for that property, so a restart
    // loads both plug-ins.
    EXPECT_EQ(host->plugIns().restart(), 2u) << "a restart loads it afresh";
    EXPECT_NE(deviceWithUID(hostileDeviceUID), 0u);
}

#ifdef TOLVI_BRIDGE_BUNDLE
namespace {

constexpr const char* bridgeDriverID = "com.tolvi.audiobridge.driver";
constexpr const char* bridgeUID = "com.tolvi.audiobridge.device";
constexpr const char* extraUID = "com.tolvi.audiobridge.device.0f6a4c1e-7b5d-4f0e-9a51-2c3d4e5f6a7b";
constexpr AudioObjectPropertySelector virtualDeviceList = 'tlvd';

// The virtual device list value: one {"uid", "name"} dictionary per device.
cf::Ref<CFArrayRef> deviceListValue(const std::vector<std::pair<std::string, std::string>>& devices) {
    cf::Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (const auto& [uid, name] : devices) {
        cf::Ref<CFStringRef> u = cf::string(uid), n = cf::string(name);
        cf::Ref<CFStringRef> uidKey = cf::string("uid"), nameKey = cf::string("name");
        const void* keys[] = {uidKey.get(), nameKey.get()};
        const void* values[] = {u.get(), n.get()};
        cf::Ref<CFDictionaryRef> entry(CFDictionaryCreate(
            nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFArrayAppendValue(array.get(), entry.get());
    }
    return cf::Ref<CFArrayRef>(static_cast<CFArrayRef>(array.release()));
}

// The bridge bundle is installed beside the test driver.
class BridgePlugIn : public PlugInHostTest {
protected:
    void installBundles() override { install(TOLVI_BRIDGE_BUNDLE); }
};

} // namespace

TEST_F(BridgePlugIn, TheBridgeLoopsBackWhatIsPlayedIntoIt) {
    const AudioObjectID device = deviceWithUID(bridgeUID);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(getString(device, kAudioObjectPropertyName), "TOLVI Audio Bridge");
    EXPECT_EQ(getString(device, kAudioObjectPropertyManufacturer), "TOLVI INC");
    LoopbackProbe probe;
    LoopbackProcs procs;
    ASSERT_NO_FATAL_FAILURE(startLoopback(device, probe, procs));
    host->advance(1'000'000'000);
    stopLoopback(device, procs);
    EXPECT_EQ(probe.wrong.load(), 0u) << "first wrong frame at sample time " << probe.firstWrong.load();
    // As with the test driver, the first 512 frames are silent.
    EXPECT_EQ(probe.silent.load(), 512u);
    EXPECT_GT(probe.heard.load(), 47000u);
}

TEST_F(BridgePlugIn, VirtualDeviceListChangesTheDeviceListAndNamesAndSurvivesARestart) {
    const AudioObjectID plugIn = plugInFor(bridgeDriverID).value_or(0);
    ASSERT_NE(plugIn, 0u);
    const auto before = deviceList();
    dispatch::drainMainQueue();
    ListenerCount devices(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices));

    // One entry adds a device, placed last in the list.
    ASSERT_EQ(setPlist(plugIn, virtualDeviceList, deviceListValue({{extraUID, "Call"}}).get()), noErr);
    dispatch::drainMainQueue();
    EXPECT_GE(*devices.count, 1);
    const AudioObjectID extra = deviceWithUID(extraUID);
    ASSERT_NE(extra, 0u);
    EXPECT_EQ(deviceList().size(), before.size() + 1);
    EXPECT_EQ(deviceList().back(), extra);
    EXPECT_EQ(getString(extra, kAudioObjectPropertyName), "Call");
    const auto read = getPlist(plugIn, virtualDeviceList);
    ASSERT_TRUE(read);
    // Reading the property back gives the array that was set, with one entry.
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(read.get())), 1);

    ListenerCount name(extra, address(kAudioObjectPropertyName));
    // The same UID with a new name renames the existing object and notifies its name listeners
    // once.
    ASSERT_EQ(setPlist(plugIn, virtualDeviceList, deviceListValue({{extraUID, "Podcast"}}).get()), noErr);
    dispatch::drainMainQueue();
    EXPECT_EQ(*name.count, 1);
    EXPECT_EQ(deviceWithUID(extraUID), extra); // the same object, renamed
    EXPECT_EQ(getString(extra, kAudioObjectPropertyName), "Podcast");

    // The stored list brings the extra device back after the restart, still named "Podcast".
    host->plugIns().restart();
    const AudioObjectID restored = deviceWithUID(extraUID);
    ASSERT_NE(restored, 0u);
    EXPECT_EQ(getString(restored, kAudioObjectPropertyName), "Podcast");

    // Snapshot of the count, so the change caused by emptying the list can be seen.
    const int seen = *devices.count;
    ASSERT_EQ(setPlist(plugInFor(bridgeDriverID).value_or(0), virtualDeviceList, deviceListValue({}).get()),
              noErr);
    dispatch::drainMainQueue();
    EXPECT_GT(*devices.count, seen);
    EXPECT_EQ(deviceWithUID(extraUID), 0u);
    // The object from before is no longer alive once its entry is removed.
    EXPECT_EQ(get<UInt32>(restored, kAudioDevicePropertyDeviceIsAlive), 0u);
    EXPECT_EQ(deviceList().size(), before.size());
}
#endif

namespace {

constexpr const char* recorderApp = "com.example.recorder";

// A world app that records from the test driver's device from the start.
class PlugInRecordingApp : public PlugInHostTest {
protected:
    // Adds an app that records from the test driver's device as soon as the host starts.
    host::World world() override {
        auto w = PlugInHostTest::world();
        host::AppConfig app;
        app.bundleID = recorderApp;
        app.name = "Recorder";
        app.recordDevice = testDeviceUID;
        app.recording = true;
        w.apps.push_back(app);
        return w;
    }
};

} // namespace

TEST_F(PlugInRecordingApp, HearsWhatIsPlayedIntoThePlugInDevice) {
    const AudioObjectID device = deviceWithUID(testDeviceUID);
    LoopbackProbe probe;
    AudioDeviceIOProcID player = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &playRamp, &probe, &player), noErr);
    ASSERT_EQ(AudioDeviceStart(device, player), noErr);
    host->advance(500'000'000);
    ASSERT_EQ(AudioDeviceStop(device, player), noErr);
    ASSERT_EQ(AudioDeviceDestroyIOProcID(device, player), noErr);
    // Half a second is 24,000 frames at 48 kHz; more than 20,000 must reach the app.
    EXPECT_GT(host->processes().framesHeard(recorderApp), 20000u);
    const auto level = host->processes().heardLevel(recorderApp);
    ASSERT_TRUE(level.has_value());
    ASSERT_EQ(level->peak.size(), 2u);
    EXPECT_GT(level->peak[0], 0.2f); // the ramp reaches 0.24 in half a second
}

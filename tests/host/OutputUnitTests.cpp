/*
 * Drives HAL output units, built by newHALUnit and configureInputUnit, against the simulated host
 * in virtual time. Each host->advance makes the host run device cycles, which call the unit's
 * input or render callbacks. Capture and captureProc pull input through AudioUnitRender into their
 * own buffers and keep the first 48000 frames. Ramp with rampProc, and channelMarks, produce
 * output whose exact values are then checked in the WAV files that the fixture's world makes the
 * speakers and the interface record. The remaining tests cover refused settings, injected faults,
 * unplugging, a rate change, and a unit that plays on an installed UnitServer with no host at all.
 */
#include "HostFixture.h"
#include "UnitHelpers.h"

#include <AudioToolbox/UnitServer.h>
#include <host/SignalGenerator.h>
#include <host/WavReader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <unistd.h>

using namespace hosttest;

namespace {

// Input side: pulls each block with AudioUnitRender into its own buffers and keeps the first frames.
struct Capture {
    // Upper bound on device channels. It sizes the per-channel arrays and the buffer-list storage
    // in captureProc.
    static constexpr UInt32 channels = 8;
    // One second of frames at 48 kHz.
    static constexpr std::size_t keep = 48000;
    AudioUnit unit = nullptr;
    // Scratch space for each render, 8192 floats per channel, reused and overwritten by every
    // cycle.
    std::vector<float> buffers[channels];
    // First keep frames of each channel, appended across callbacks.
    std::vector<float> kept[channels];
    std::size_t frames = 0;
    // Sample time the next callback should carry. Any mismatch clears contiguous permanently.
    double nextSampleTime = 0;
    bool contiguous = true;
    // Status of the latest AudioUnitRender, so tests can see a failure the callback itself
    // returned.
    OSStatus lastStatus = noErr;
    UInt32 renderFrames = 0; // 0: the block's own size
    // Number of buffers handed to AudioUnitRender. Tests set it to the device's channel count when
    // that differs from eight.
    UInt32 deviceChannels = channels;

    // Allocates everything up front so the callback never resizes. The 8192 floats match the 8192
    // * 4 byte size declared per buffer in captureProc.
    Capture() {
        for (auto& b : buffers)
            b.resize(8192);
        for (auto& k : kept)
            k.resize(keep);
    }
};

// Input callback invoked by the unit for each device cycle with input. It renders that bus into
// Capture's buffers, then copies frames into kept until keep is reached. Cycles at sample times 0,
// 512 and 1024 with 512 frames leave contiguous true, while 0 followed by 1536 clears it.
OSStatus captureProc(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                     UInt32 frames, AudioBufferList*) {
    auto& c = *static_cast<Capture*>(context);
    if (time->mSampleTime != c.nextSampleTime)
        c.contiguous = false;
    c.nextSampleTime = time->mSampleTime + frames;
    // Room for eight buffers, aligned so the cast to AudioBufferList is valid.
    alignas(AudioBufferList) unsigned char storage[TOLVI_AUDIO_BUFFER_LIST_SIZE(Capture::channels)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = c.deviceChannels;
    for (UInt32 ch = 0; ch < c.deviceChannels; ++ch)
        list->mBuffers[ch] = {1, 8192 * 4, c.buffers[ch].data()};
    // A nonzero renderFrames lets a test render fewer frames than the cycle offers.
    const UInt32 n = c.renderFrames ? c.renderFrames : frames;
    // On failure the proc returns before copying, so frames stops growing and lastStatus keeps the
    // error.
    c.lastStatus = AudioUnitRender(c.unit, flags, time, bus, n, list);
    if (c.lastStatus != noErr)
        return c.lastStatus;
    // c.frames advances with i, so it counts frames kept across all calls. Once it reaches keep,
    // later cycles still render but nothing more is copied.
    for (UInt32 i = 0; i < frames && c.frames < Capture::keep; ++i, ++c.frames)
        for (UInt32 ch = 0; ch < c.deviceChannels; ++ch)
            c.kept[ch][c.frames] = c.buffers[ch][i];
    return noErr;
}

// Output side: plays a ramp that never repeats within the test, left and right apart.
struct Ramp {
    uint64_t frame = 0;
};

// Rises by 1e-5 per frame and wraps every 100000 frames. Frame 37 gives 0.00037 on channel 0 and
// -0.00037 on every other channel. At 48 kHz the two seconds played stay below the wrap, so each
// frame's value is distinct.
float rampValue(uint64_t frame, UInt32 channel) {
    const float v = static_cast<float>(frame % 100000) * 1e-5f;
    return channel == 0 ? v : -v;
}

// Fills every buffer from r.frame onwards, then advances r.frame. r.frame therefore equals the
// total frames played, and the WAV check can regenerate any sample from its index alone.
OSStatus rampProc(void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                  AudioBufferList* io) {
    auto& r = *static_cast<Ramp*>(context);
    for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch) {
        auto* s = static_cast<float*>(io->mBuffers[ch].mData);
        for (UInt32 i = 0; i < frames; ++i)
            s[i] = rampValue(r.frame + i, ch);
    }
    r.frame += frames;
    return noErr;
}

// Fixture for the unit tests. It gives the speakers and the interface their own recording files
// and requires virtual time.
class OutputUnit : public HostTest {
protected:
    // Points devices 1 and 3 of the built-in world at temporary WAV files named after the process
    // ID, so concurrent test processes write separate files. The tests read index 1 as the
    // speakers' recording and index 3 as the interface's.
    host::World world() override {
        auto w = host::World::builtIn();
        recordPath = std::filesystem::temp_directory_path() /
                     ("tolvi-host-speakers-" + std::to_string(::getpid()) + ".wav");
        w.devices[1].recordPath = recordPath.string();
        interfacePath = std::filesystem::temp_directory_path() /
                        ("tolvi-host-interface-" + std::to_string(::getpid()) + ".wav");
        w.devices[3].recordPath = interfacePath.string();
        return w;
    }
    void SetUp() override {
        HostTest::SetUp();
        // Every test moves time with host->advance, which needs virtual time.
        ASSERT_TRUE(host->useVirtualTime());
    }
    // The base teardown runs first, then the recordings are deleted. The final check catches any
    // unit a test created but never disposed.
    void TearDown() override {
        HostTest::TearDown();
        std::filesystem::remove(recordPath);
        std::filesystem::remove(interfacePath);
        EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
    }
    std::filesystem::path recordPath;
    std::filesystem::path interfacePath;
};

// Writes 0.1 × (channel + 1) into every channel.
OSStatus channelMarks(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                      AudioBufferList* io) {
    // Channel 0 gets 0.1 and channel 7 gets 0.8, so each output channel's destination can be
    // identified by its value.
    for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch)
        std::fill_n(static_cast<float*>(io->mBuffers[ch].mData), frames, 0.1f * static_cast<float>(ch + 1));
    return noErr;
}

} // namespace

// Captures one second from the interface's eight inputs and compares every sample with the
// generator built from the same world description. Sample times must stay gapless.
TEST_F(OutputUnit, InputUnitDeliversTheDeviceSignalSampleForSampleAcrossStreams) {
    Capture capture;
    AudioStreamBasicDescription hw{};
    capture.unit = configureInputUnit(id(interfaceUID), &captureProc, &capture, &hw);
    // The device side is the hardware's interleaved float format of all input channels.
    EXPECT_EQ(hw.mSampleRate, 48000.0);
    EXPECT_EQ(hw.mChannelsPerFrame, 8u);
    EXPECT_EQ(hw.mFormatFlags, UInt32{kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked});
    // Eight float channels of 4 bytes each give 32 bytes per frame.
    EXPECT_EQ(hw.mBytesPerFrame, 32u);
    ASSERT_EQ(AudioUnitInitialize(capture.unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(capture.unit), noErr);
    // Advances long enough for Capture to fill all 48000 kept frames, which the asserts below
    // confirm.
    host->advance(1'100'000'000);
    ASSERT_EQ(AudioOutputUnitStop(capture.unit), noErr);
    ASSERT_EQ(capture.lastStatus, noErr);
    ASSERT_EQ(capture.frames, Capture::keep);
    EXPECT_TRUE(capture.contiguous);

    // Rebuilt from a fresh built-in world, so the expected signal does not depend on the running
    // host's state.
    const host::SignalGenerator expected(host::World::builtIn().devices[3].input);
    for (UInt32 ch = 0; ch < Capture::channels; ++ch)
        for (std::size_t i = 0; i < Capture::keep; ++i)
            ASSERT_NEAR(capture.kept[ch][i], expected.sample(ch, static_cast<int64_t>(i), 48000), 1e-6)
                << ch << " " << i;
    // Channel 3 (second stream) is a 1300 Hz sine: spot-check against the formula itself.
    EXPECT_NEAR(capture.kept[3][37], 0.25 * std::sin(2 * std::numbers::pi * 1300 * 37 / 48000.0), 1e-6);
    EXPECT_EQ(AudioComponentInstanceDispose(capture.unit), noErr);
}

// Plays the ramp to the speakers, stops, and checks that the recording holds exactly the frames
// the callback produced, interleaved left then right.
TEST_F(OutputUnit, RenderCallbackOutputArrivesInTheDevicesWavFileUnchanged) {
    Ramp ramp;
    AudioUnit unit = newHALUnit();
    ASSERT_NE(unit, nullptr);
    AudioObjectID speakers = id(speakersUID);
    ASSERT_EQ(setUnit(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, speakers),
              noErr);
    AudioStreamBasicDescription hw{};
    UInt32 size = sizeof hw;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &hw, &size),
        noErr);
    // The speakers' hardware side is stereo.
    EXPECT_EQ(hw.mChannelsPerFrame, 2u);
    // The client side, fed by rampProc, is 48 kHz stereo in the helper's client format.
    ASSERT_EQ(
        setUnit(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, clientFormat(48000, 2)),
        noErr);
    ASSERT_EQ(setUnit(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                      AURenderCallbackStruct{&rampProc, &ramp}),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    host->advance(2'000'000'000);
    ASSERT_EQ(AudioOutputUnitStop(unit), noErr);
    const uint64_t played = ramp.frame;
    host->advance(100'000'000); // nothing more is played after stop
    // Any cycle after stop would have advanced the ramp.
    EXPECT_EQ(ramp.frame, played);
    ASSERT_EQ(AudioComponentInstanceDispose(unit), noErr);
    // The unit is disposed and the recording closed before the file is read back.
    host->hardware().device(speakersUID)->closeRecording();

    std::string error;
    auto wav = host::WavReader::read(recordPath.string(), error);
    ASSERT_TRUE(wav) << error;
    EXPECT_EQ(wav->sampleRate, 48000.0);
    ASSERT_EQ(wav->channels, 2u);
    // Interleaved stereo, so two samples per played frame.
    ASSERT_EQ(wav->samples.size(), played * 2);
    for (uint64_t i = 0; i < played; ++i) {
        // Exact equality: each float written by rampProc must come back unchanged.
        ASSERT_EQ(wav->samples[i * 2], rampValue(i, 0)) << i;
        ASSERT_EQ(wav->samples[i * 2 + 1], rampValue(i, 1)) << i;
    }
}

// Checks the status of each rejected setting before and after AudioUnitInitialize, then misuse of
// AudioUnitRender, then calls on a disposed unit.
TEST_F(OutputUnit, RefusesWhatTheUnitRefuses) {
    Capture capture;
    AudioStreamBasicDescription hw{};
    capture.unit = configureInputUnit(id(interfaceUID), &captureProc, &capture, &hw);
    AudioUnit u = capture.unit;
    // Starting before Initialize is refused.
    EXPECT_EQ(AudioOutputUnitStart(u), kAudioUnitErr_Uninitialized);
    AudioStreamBasicDescription int16 = clientFormat(48000, 2);
    int16.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    int16.mBitsPerChannel = 16;
    AudioStreamBasicDescription otherHardware = hw;
    otherHardware.mSampleRate = 44100;

    struct Case {
        const char* what;
        OSStatus status;
        OSStatus expected;
    };
    // Each status is computed while the array is built, so all the calls run in order before any
    // check.
    const Case beforeInit[] = {
        {"enable I/O in the global scope",
         setUnit<UInt32>(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Global, 0, 1),
         kAudioUnitErr_InvalidScope},
        {"enable I/O on element 2",
         setUnit<UInt32>(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 2, 1),
         kAudioUnitErr_InvalidElement},
        {"unknown device",
         setUnit<AudioObjectID>(u, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, 4242),
         kAudioOutputUnitErr_InvalidDevice},
        {"integer client format",
         setUnit(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, int16),
         kAudioUnitErr_FormatNotSupported},
        {"a client format wider than any device",
         setUnit(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1,
                 clientFormat(48000, audiotoolbox::maxUnitChannels + 1)),
         kAudioUnitErr_FormatNotSupported},
        {"another hardware format",
         setUnit(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, otherHardware),
         kAudioUnitErr_FormatNotSupported},
        {"zero frames per slice",
         setUnit<UInt32>(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, 0),
         kAudioUnitErr_InvalidPropertyValue},
        {"wrong value size",
         setUnit<UInt16>(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, 1),
         kAudioUnitErr_InvalidPropertyValue},
        {"unknown property", setUnit<UInt32>(u, 9999, kAudioUnitScope_Global, 0, 1),
         kAudioUnitErr_InvalidProperty},
    };
    for (const auto& c : beforeInit)
        EXPECT_EQ(c.status, c.expected) << c.what;

    // Once initialised, every configuration change is refused with kAudioUnitErr_Initialized, even
    // a value that would otherwise be accepted.
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    const Case afterInit[] = {
        {"enable I/O", setUnit<UInt32>(u, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, 1),
         kAudioUnitErr_Initialized},
        {"current device",
         setUnit(u, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, id(micUID)),
         kAudioUnitErr_Initialized},
        {"client format",
         setUnit(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, clientFormat(48000, 8)),
         kAudioUnitErr_Initialized},
        {"frames per slice",
         setUnit<UInt32>(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, 512),
         kAudioUnitErr_Initialized},
    };
    for (const auto& c : afterInit)
        EXPECT_EQ(c.status, c.expected) << c.what;

    // Rendering outside the input callback has nothing to render.
    float sample[8][16];
    // An eight-buffer list of 16 frames each, built the same way as in captureProc.
    alignas(AudioBufferList) unsigned char storage[TOLVI_AUDIO_BUFFER_LIST_SIZE(8)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 8;
    for (UInt32 ch = 0; ch < 8; ++ch)
        list->mBuffers[ch] = {1, sizeof sample[ch], sample[ch]};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    // Bus 1 outside the input callback cannot render, bus 0 is not accepted for input rendering,
    // and 9000 frames exceed what one render may process.
    EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 1, 16, list), kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 0, 16, list), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitRender(u, &flags, &ts, 1, 9000, list), kAudioUnitErr_TooManyFramesToProcess);

    EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
    // After the first dispose, a second dispose and any later call on the handle return
    // kAudio_ParamError.
    EXPECT_EQ(AudioComponentInstanceDispose(u), kAudio_ParamError);
    EXPECT_EQ(AudioUnitInitialize(u), kAudio_ParamError);
}

// A render larger than the unit's maximum frames per slice fails, while a smaller render inside
// the same cycle succeeds.
TEST_F(OutputUnit, RenderingMoreThanTheMaximumFramesPerSliceFails) {
    Capture capture;
    AudioStreamBasicDescription hw{};
    // The headset's cycles are 512 frames; the unit allows 256.
    capture.unit = configureInputUnit(id(headsetUID), &captureProc, &capture, &hw, 256);
    // The render list must match the headset's channel count rather than Capture's eight.
    capture.deviceChannels = hw.mChannelsPerFrame;
    ASSERT_EQ(AudioUnitInitialize(capture.unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(capture.unit), noErr);
    host->advance(50'000'000);
    // Each 512-frame render exceeds the 256 limit, so the callback records the failure.
    EXPECT_EQ(capture.lastStatus, kAudioUnitErr_TooManyFramesToProcess);
    // A render smaller than the cycle is fine.
    ASSERT_EQ(AudioOutputUnitStop(capture.unit), noErr);
    // The unit is stopped while renderFrames changes, and the next cycles render 128 of the 512
    // frames offered.
    capture.renderFrames = 128;
    ASSERT_EQ(AudioOutputUnitStart(capture.unit), noErr);
    host->advance(50'000'000);
    EXPECT_EQ(capture.lastStatus, noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(capture.unit), noErr);
}

// Initialize fails when an enabled direction has no channels on the chosen device. The same unit
// with the directions swapped succeeds.
TEST_F(OutputUnit, InitializeNeedsChannelsInEveryEnabledDirection) {
    AudioUnit unit = newHALUnit();
    // Input on bus 1 enabled and output on bus 0 disabled, on a device with no input.
    ASSERT_EQ(setUnit<UInt32>(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, 1), noErr);
    ASSERT_EQ(setUnit<UInt32>(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, 0), noErr);
    ASSERT_EQ(
        setUnit(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, id(speakersUID)),
        noErr);
    AudioStreamBasicDescription hw{};
    UInt32 size = sizeof hw;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, &hw, &size),
        noErr);
    EXPECT_EQ(hw.mChannelsPerFrame, 0u); // the speakers have no input
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FailedInitialization);
    // The same unit for output only is fine.
    ASSERT_EQ(setUnit<UInt32>(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, 0), noErr);
    ASSERT_EQ(setUnit<UInt32>(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, 1), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

// failNext arms a single failure: the next matching call returns the given status and later calls
// behave normally, as the repeated Initialize and Start show. The unit counters let the test see
// units and IO procs being created and released.
TEST_F(OutputUnit, InjectedFaultsFailTheChosenStepAndUnitsCanBeCounted) {
    using Call = host::Faults::Call;
    Capture capture;
    AudioStreamBasicDescription hw{};
    // Restricted to the CurrentDevice property, so the EnableIO set just before it still succeeds.
    host->faults().failNext(Call::UnitSetProperty, kAudioUnitErr_InvalidPropertyValue,
                            {UInt32{kAudioOutputUnitProperty_CurrentDevice}, std::nullopt});
    AudioUnit unit = newHALUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 1u);
    EXPECT_EQ(setUnit<UInt32>(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, 1), noErr);
    EXPECT_EQ(
        setUnit(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, id(headsetUID)),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);

    capture.unit = configureInputUnit(id(headsetUID), &captureProc, &capture, &hw);
    host->faults().failNext(Call::UnitInitialize, -10875);
    EXPECT_EQ(AudioUnitInitialize(capture.unit), -10875);
    EXPECT_EQ(AudioUnitInitialize(capture.unit), noErr);
    host->faults().failNext(Call::OutputUnitStart, 'what');
    EXPECT_EQ(AudioOutputUnitStart(capture.unit), 'what');
    // A failed start leaves no IO proc registered with the host.
    EXPECT_EQ(host->ioProcCount(), 0u);
    ASSERT_EQ(AudioOutputUnitStart(capture.unit), noErr);
    EXPECT_EQ(audiotoolbox::runningUnitCount(), 1u);
    EXPECT_EQ(host->runningIOProcCount(), 1u);
    // Disposing a running unit also removes its IO proc.
    EXPECT_EQ(AudioComponentInstanceDispose(capture.unit), noErr);
    EXPECT_EQ(host->ioProcCount(), 0u);

    // With this fault armed, FindNext returns no component for the HAL output description.
    host->faults().failNext(Call::ComponentFindNext, 0);
    AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                kAudioUnitManufacturer_Apple, 0, 0};
    EXPECT_EQ(AudioComponentFindNext(nullptr, &d), nullptr);
    host->faults().failNext(Call::ComponentInstanceNew, -108);
    AudioUnit none = nullptr;
    // Instance creation fails with the armed status and leaves the out pointer null, and no unit
    // is counted as live.
    EXPECT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &d), &none), -108);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
}

// After the headset is unplugged the callback stops, stop still succeeds, a restart reports a bad
// device, and dispose still works.
TEST_F(OutputUnit, AUnitOnAnUnpluggedDeviceFailsToStartAndStillDisposes) {
    Capture capture;
    AudioStreamBasicDescription hw{};
    capture.unit = configureInputUnit(id(headsetUID), &captureProc, &capture, &hw);
    ASSERT_EQ(AudioUnitInitialize(capture.unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(capture.unit), noErr);
    host->advance(20'000'000);
    host->hardware().unplug(headsetUID);
    // Frames captured before the unplug. The count must not grow afterwards.
    const std::size_t frames = capture.frames;
    host->advance(20'000'000);
    EXPECT_EQ(capture.frames, frames);
    EXPECT_EQ(AudioOutputUnitStop(capture.unit), noErr);
    EXPECT_EQ(AudioOutputUnitStart(capture.unit), kAudioHardwareBadDeviceError);
    EXPECT_EQ(AudioComponentInstanceDispose(capture.unit), noErr);
}

// The rate changes while capture runs. Capture must continue without a sample-time gap, and the
// input-scope format on bus 1 must then report 44100.
TEST_F(OutputUnit, AnInputUnitKeepsRunningThroughARateChangeAndReportsTheNewHardwareRate) {
    Capture capture;
    AudioStreamBasicDescription hw{};
    capture.unit = configureInputUnit(id(interfaceUID), &captureProc, &capture, &hw);
    ASSERT_EQ(AudioUnitInitialize(capture.unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(capture.unit), noErr);
    host->advance(100'000'000);
    ASSERT_TRUE(host->hardware().setNominalRate(interfaceUID, 44100));
    const std::size_t before = capture.frames;
    host->advance(100'000'000);
    EXPECT_GT(capture.frames, before);
    EXPECT_TRUE(capture.contiguous);
    EXPECT_EQ(capture.lastStatus, noErr);
    UInt32 size = sizeof hw;
    ASSERT_EQ(AudioUnitGetProperty(capture.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1,
                                   &hw, &size),
              noErr);
    EXPECT_EQ(hw.mSampleRate, 44100.0);
    EXPECT_EQ(AudioComponentInstanceDispose(capture.unit), noErr);
}

// Eight client channels to the interface. Each channel's peak on the host meter, and the
// interleaved recording, show every value reaching its own device channel.
TEST_F(OutputUnit, OutputChannelsReachTheirPlaceInEveryStream) {
    AudioUnit unit = newHALUnit();
    ASSERT_EQ(
        setUnit(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, id(interfaceUID)),
        noErr);
    ASSERT_EQ(
        setUnit(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, clientFormat(48000, 8)),
        noErr);
    ASSERT_EQ(setUnit(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                      AURenderCallbackStruct{&channelMarks, nullptr}),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    host->advance(100'000'000);
    ASSERT_EQ(AudioComponentInstanceDispose(unit), noErr);
    const auto level = host->hardware().outputLevel(interfaceUID);
    ASSERT_TRUE(level);
    for (UInt32 ch = 0; ch < 8; ++ch)
        EXPECT_FLOAT_EQ(level->peak[ch], 0.1f * static_cast<float>(ch + 1)) << ch;
    host->hardware().device(interfaceUID)->closeRecording();
    std::string error;
    auto wav = host::WavReader::read(interfacePath.string(), error);
    ASSERT_TRUE(wav) << error;
    ASSERT_EQ(wav->channels, 8u);
    ASSERT_FALSE(wav->samples.empty());
    // Eight-wide interleaving puts sample i on channel i % 8, so sample 10 belongs to channel 2
    // and holds 0.3.
    for (std::size_t i = 0; i < wav->samples.size(); ++i)
        ASSERT_EQ(wav->samples[i], 0.1f * static_cast<float>(i % 8 + 1)) << i;
}

namespace {

// An audio server of the test's own: one published stereo output at 44.1 kHz, whose procedure the test
// calls as a device would.
class FakeUnitServer : public audiotoolbox::UnitServer {
public:
    // The only ID this server knows. unitDevice returns nullopt for any other.
    static constexpr AudioObjectID device = 7;

    // Fails only the call named by failing, whatever its second argument.
    std::optional<OSStatus> unitFault(audiotoolbox::UnitCall call, UInt32) override {
        return call == failing ? std::optional<OSStatus>(kAudioUnitErr_FailedInitialization) : std::nullopt;
    }
    AudioObjectID defaultOutputDevice() override { return device; }
    std::optional<audiotoolbox::UnitDevice> unitDevice(AudioObjectID id) override {
        if (id != device)
            return std::nullopt;
        return audiotoolbox::UnitDevice{true, 44100, {}, {2}};
    }
    // Keeps the IO proc and its client data so the test can invoke them as the device would. The
    // server's own address serves as the proc ID.
    OSStatus createIOProc(AudioObjectID, AudioDeviceIOProc p, void* data,
                          AudioDeviceIOProcID* outID) override {
        proc = p;
        clientData = data;
        *outID = reinterpret_cast<AudioDeviceIOProcID>(this);
        return noErr;
    }
    // Clearing proc lets the test see that stopping the unit destroyed its IO proc.
    OSStatus destroyIOProc(AudioObjectID, AudioDeviceIOProcID) override {
        proc = nullptr;
        return noErr;
    }
    OSStatus startIO(AudioObjectID, AudioDeviceIOProcID) override {
        running = true;
        return noErr;
    }
    OSStatus stopIO(AudioObjectID, AudioDeviceIOProcID) override {
        running = false;
        return noErr;
    }

    // Set by the test to make one unit call fail, and reset to restore normal behaviour.
    std::optional<audiotoolbox::UnitCall> failing;
    AudioDeviceIOProc proc = nullptr;
    void* clientData = nullptr;
    bool running = false;
};

// Fills every buffer with 0.5, so any played sample can be checked against a constant.
OSStatus playHalf(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                  AudioBufferList* data) {
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        std::fill_n(static_cast<float*>(data->mBuffers[b].mData), frames, 0.5f);
    return noErr;
}

} // namespace

// The unit knows no host: it plays on whichever audio server is installed, and asks it for its faults.
TEST(OutputUnitServer, TheUnitPlaysOnTheInstalledServer) {
    // The host is stopped first, so the unit can only work through the server installed next.
    host::Host::stop();
    auto server = std::make_shared<FakeUnitServer>();
    audiotoolbox::installUnitServer(server);
    AudioUnit unit = newHALUnit();
    ASSERT_NE(unit, nullptr);
    AudioObjectID device = 0;
    UInt32 size = sizeof device;
    // The unit's default device is whatever the server's defaultOutputDevice returns.
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                                   &device, &size),
              noErr);
    EXPECT_EQ(device, FakeUnitServer::device);
    ASSERT_EQ(setUnit(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                      AURenderCallbackStruct{&playHalf, nullptr}),
              noErr);
    // The fault comes from the server's unitFault, not from a host.
    server->failing = audiotoolbox::UnitCall::Initialize;
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FailedInitialization);
    server->failing.reset();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    ASSERT_TRUE(server->running);
    ASSERT_NE(server->proc, nullptr);

    // Sixty-four stereo frames interleaved in one two-channel buffer, standing for one device
    // cycle.
    float frames[2 * 64] = {};
    AudioBufferList output{1, {{2, sizeof frames, frames}}};
    const AudioTimeStamp time{};
    // Calls the captured proc with the captured client data. The unit pulls playHalf into the
    // buffer, so the first and last samples both read 0.5.
    server->proc(device, &time, nullptr, &time, &output, &time, server->clientData);
    EXPECT_EQ(frames[0], 0.5f);
    EXPECT_EQ(frames[127], 0.5f);

    EXPECT_EQ(AudioOutputUnitStop(unit), noErr);
    EXPECT_FALSE(server->running);
    EXPECT_EQ(server->proc, nullptr);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
    // Uninstalls the server so the fake does not outlive this test.
    audiotoolbox::installUnitServer(nullptr);
}

/*
 * Tests process taps and the aggregate devices that carry them. Tap descriptions are built by
 * mixdownOf and globalExcluding. OpenTap opens a tap together with an aggregate on a named device,
 * start runs it so that capture fills as host time advances, and close tears both down. Captures
 * are checked against the apps' known signals with tapsignals, and muting is checked through
 * speaker peaks that are measured after a meter reset and 50 ms of time. OwnPlayback makes this
 * process itself play, through an I/O procedure and a HAL output unit, so that taps of the host's
 * own process can be checked.
 */
#include "ProcessFixture.h"

#include <AudioToolbox/AudioToolbox.h>

using namespace hosttest;

namespace {

// Builds a private stereo mixdown of the given processes, named "test", which is unmuted unless a
// mute behaviour is passed.
CATapDescription mixdownOf(std::vector<AudioObjectID> processes, CATapMuteBehavior mute = CATapUnmuted) {
    auto d = CATapDescription::initStereoMixdownOfProcesses(std::move(processes));
    d.setName("test");
    d.setPrivate(true);
    d.setMuteBehavior(mute);
    return d;
}

// Builds a private stereo global tap that leaves out the given processes; no name is set.
CATapDescription globalExcluding(std::vector<AudioObjectID> processes) {
    auto d = CATapDescription::initStereoGlobalTapButExcludeProcesses(std::move(processes));
    d.setPrivate(true);
    return d;
}

// What the apps rendered into the speakers, sample for sample: the sum of their signals from some
// sample time of the speakers on (silence when no signal is given).
void expectCaptureIs(const TapCapture& c, const std::vector<host::SignalConfig>& signals) {
    // At least 1000 frames of two channels are required before the sample-for-sample comparison
    // means anything.
    ASSERT_GT(c.frames, 1000u);
    ASSERT_EQ(c.channels, 2u);
    EXPECT_TRUE(tapsignals::shiftOf(c.samples, c.frames, signals, 48000))
        << "the capture is not the apps' sound";
}

using ProcessTaps = ProcessTest;

// Plays a constant into every channel of the device: an I/O procedure of this application.
OSStatus constantProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                      AudioBufferList* output, const AudioTimeStamp*, void* data) {
    // data points at a float that must outlive the procedure. Each buffer gets mDataByteSize / 4
    // floats, so every channel of every buffer carries the value.
    const float value = *static_cast<const float*>(data);
    for (UInt32 b = 0; b < output->mNumberBuffers; ++b)
        std::fill_n(static_cast<float*>(output->mBuffers[b].mData), output->mBuffers[b].mDataByteSize / 4,
                    value);
    return noErr;
}

// Render callback for the output unit: it fills frames × mNumberChannels floats of each buffer
// with the float that context points at.
OSStatus constantRender(void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                        UInt32 frames, AudioBufferList* io) {
    const float value = *static_cast<const float*>(context);
    for (UInt32 b = 0; b < io->mNumberBuffers; ++b)
        std::fill_n(static_cast<float*>(io->mBuffers[b].mData), frames * io->mBuffers[b].mNumberChannels,
                    value);
    return noErr;
}

// This application playing into the speakers through an I/O procedure and an output unit at once.
struct OwnPlayback {
    // The two values add up to 0.375 on the speakers, so a peak of 0.375 shows that both paths are
    // heard, while one path alone would give 0.125 or 0.25.
    float procValue = 0.125f;
    float unitValue = 0.25f;
    AudioObjectID device = 0;
    AudioDeviceIOProcID proc = nullptr;
    AudioUnit unit = nullptr;

    void start(AudioObjectID speakers) {
        device = speakers;
        // The procedure's context is procValue inside this struct, so the struct must stay where
        // it is until stop has run.
        ASSERT_EQ(AudioDeviceCreateIOProcID(device, &constantProc, &procValue, &proc), noErr);
        ASSERT_EQ(AudioDeviceStart(device, proc), noErr);
        AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                    kAudioUnitManufacturer_Apple, 0, 0};
        ASSERT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &d), &unit), noErr);
        auto set = [&](AudioUnitPropertyID id, AudioUnitScope scope, const auto& value) {
            return AudioUnitSetProperty(unit, id, scope, 0, &value, sizeof value);
        };
        // The format is 48 kHz, 2 channels, packed 32-bit float: 2 × 4 = 8 bytes per frame and per
        // packet.
        AudioStreamBasicDescription format{};
        format.mSampleRate = 48000;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        format.mBytesPerPacket = format.mBytesPerFrame = 8;
        format.mFramesPerPacket = 1;
        format.mChannelsPerFrame = 2;
        format.mBitsPerChannel = 32;
        // The unit plays on the same device as the procedure, and its render callback reads
        // unitValue.
        ASSERT_EQ(set(kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, device), noErr);
        ASSERT_EQ(set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, format), noErr);
        ASSERT_EQ(set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                      AURenderCallbackStruct{&constantRender, &unitValue}),
                  noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    }
    // Both the procedure and the unit are torn down here, and this must happen before the struct
    // is destroyed, because both callbacks point into it.
    void stop() {
        AudioDeviceStop(device, proc);
        AudioDeviceDestroyIOProcID(device, proc);
        AudioComponentInstanceDispose(unit);
    }
};

TEST_F(ProcessTaps, ATapOfOneAppHearsThatAppAndNothingOfAnother) {
    OpenTap t;
    // Only Alpha is tapped, so the capture must be its 440 Hz tone alone, even though other apps
    // play on the same speakers.
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}), speakersUID), noErr);
    ASSERT_EQ(t.start(), noErr);
    // 0.1 s at 48 kHz is about 4800 frames, well over the 1000-frame minimum that expectCaptureIs
    // sets.
    host->advance(100'000'000);
    expectCaptureIs(t.capture, {sine(440)});
    t.close();
}

TEST_F(ProcessTaps, AGlobalTapExcludingTheHostHearsEveryOtherApp) {
    // Browser plays from its helper, so this checks that a global tap takes in helper processes
    // too.
    ASSERT_TRUE(processes().setPlaying(browserID, true)); // from its helper process
    OpenTap t;
    ASSERT_EQ(t.open(globalExcluding({processes().selfProcessObject()}), speakersUID), noErr);
    ASSERT_EQ(t.start(), noErr);
    host->advance(100'000'000);
    // With only the host excluded, the capture must be the sum of Alpha at 440 Hz, Beta at 1000 Hz
    // and the browser helper at 700 Hz.
    expectCaptureIs(t.capture, {sine(440), sine(1000), sine(700)});
    t.close();
}

TEST_F(ProcessTaps, AGlobalTapLeavesOutWhatItExcludesAndTakesInProcessesThatStartLater) {
    // Beta is quit before the tap opens and started again after it. Its 1000 Hz tone is still
    // captured while the excluded Alpha's 440 Hz is not.
    ASSERT_TRUE(processes().quitApp(betaID));
    OpenTap t;
    ASSERT_EQ(t.open(globalExcluding({processes().processObject(alphaID)}), speakersUID), noErr);
    ASSERT_TRUE(processes().startApp(betaID));
    ASSERT_EQ(t.start(), noErr);
    host->advance(100'000'000);
    expectCaptureIs(t.capture, {sine(1000)});
    t.close();
}

TEST_F(ProcessTaps, AMixdownOfAQuitAppFallsSilentAndATapNeverFollowsANewProcess) {
    OpenTap t;
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}), speakersUID), noErr);
    // The mixdown names Alpha's old object. After the restart Alpha has a new object that the tap
    // does not pick up, so the capture stays silent.
    ASSERT_TRUE(processes().quitApp(alphaID));
    ASSERT_TRUE(processes().startApp(alphaID));
    ASSERT_EQ(t.start(), noErr);
    host->advance(100'000'000);
    expectCaptureIs(t.capture, {});
    t.close();
}

TEST_F(ProcessTaps, MutedWhenTappedSilencesTheAppOnItsDeviceOnlyWhileTheTapRuns) {
    const AudioObjectID beta = processes().processObject(betaID);
    // With Beta stopped, only Alpha's 0.25 peak is on the speakers, so muting shows as a peak of
    // exactly 0.
    ASSERT_TRUE(processes().setPlaying(betaID, false)); // only Alpha on the speakers
    // Resets the speaker meter, advances 50 ms and returns the left channel's peak over that span.
    auto speakerPeak = [&] {
        host->hardware().outputLevel(speakersUID); // forget what came before
        host->advance(50'000'000);
        return host->hardware().outputLevel(speakersUID)->peak[0];
    };
    EXPECT_NEAR(speakerPeak(), 0.25f, 0.01f);

    OpenTap t;
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}, CATapMutedWhenTapped), speakersUID),
              noErr);
    EXPECT_NEAR(speakerPeak(), 0.25f, 0.01f) << "a tap that does not run mutes nothing";
    ASSERT_EQ(t.start(), noErr);
    // Muting is in effect as soon as start returns, before any time is advanced.
    EXPECT_TRUE(processes().isMuted(alphaID));
    EXPECT_EQ(speakerPeak(), 0.0f);
    expectCaptureIs(t.capture, {sine(440)}); // the tap still hears it
    // A muted process still counts as running output; only the device loses its sound.
    EXPECT_EQ(get<UInt32>(processes().processObject(alphaID), kAudioProcessPropertyIsRunningOutput), 1u);

    ASSERT_EQ(t.stop(), noErr);
    EXPECT_FALSE(processes().isMuted(alphaID));
    EXPECT_NEAR(speakerPeak(), 0.25f, 0.01f);
    // Starting the tap again mutes again, and closing a running tap lifts the mute.
    ASSERT_EQ(t.start(), noErr);
    EXPECT_EQ(speakerPeak(), 0.0f);
    t.close();
    EXPECT_NEAR(speakerPeak(), 0.25f, 0.01f);
    (void)beta;
}

// A tap hears everything a process renders, through every procedure and output unit, this application's
// own included; muting keeps all of it from the device, and only while the tap runs.
TEST_F(ProcessTaps, ATapOfThisApplicationHearsEveryProcedureAndUnitItPlaysThrough) {
    // Both apps are stopped so that the speakers carry only this process's own 0.125 + 0.25.
    ASSERT_TRUE(processes().setPlaying(alphaID, false));
    ASSERT_TRUE(processes().setPlaying(betaID, false));
    OwnPlayback own;
    own.start(id(speakersUID));
    auto speakerPeak = [&] {
        host->hardware().outputLevel(speakersUID);
        host->advance(50'000'000);
        return host->hardware().outputLevel(speakersUID)->peak[0];
    };
    // The check is exact rather than NEAR because 0.125, 0.25 and their sum 0.375 are all exact in
    // float.
    EXPECT_FLOAT_EQ(speakerPeak(), 0.375f);

    OpenTap t;
    ASSERT_EQ(t.open(mixdownOf({processes().selfProcessObject()}, CATapMutedWhenTapped), speakersUID), noErr);
    ASSERT_EQ(t.start(), noErr);
    EXPECT_EQ(speakerPeak(), 0.0f) << "what the tap mutes is not heard on the device";
    // 1000 stereo frames make 2000 samples, each 0.375: the tap hears both the procedure and the
    // unit summed.
    const std::vector<float> expected(std::size_t{1000} * 2, 0.375f);
    // Leading frames whose left sample is exactly zero are skipped, so the comparison starts at
    // the first frame that is heard.
    std::size_t first = 0;
    while (first < t.capture.frames && t.capture.samples[first * 2] == 0.0f)
        ++first;
    // At least 1000 frames must follow that start for the slice below to stay inside the capture.
    ASSERT_GT(t.capture.frames, first + 1000);
    EXPECT_EQ(std::vector<float>(t.capture.samples.begin() + static_cast<std::ptrdiff_t>(first * 2),
                                 t.capture.samples.begin() + static_cast<std::ptrdiff_t>(first * 2 + 2000)),
              expected);
    t.close();
    // Once the tap is closed, both paths are heard on the speakers again.
    EXPECT_FLOAT_EQ(speakerPeak(), 0.375f);
    own.stop();
}

TEST_F(ProcessTaps, AnUnmutedTapLeavesTheAppAudible) {
    ASSERT_TRUE(processes().setPlaying(betaID, false));
    OpenTap t;
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}, CATapUnmuted), speakersUID), noErr);
    // With CATapUnmuted, Alpha's 0.25 stays on the speakers while the tap runs.
    ASSERT_EQ(t.start(), noErr);
    host->hardware().outputLevel(speakersUID);
    host->advance(50'000'000);
    EXPECT_NEAR(host->hardware().outputLevel(speakersUID)->peak[0], 0.25f, 0.01f);
    t.close();
}

TEST_F(ProcessTaps, ARefusedPermissionFailsTapCreationAndLeavesNothing) {
    // With the permission refused, creation fails and no tap is recorded. The same description
    // then succeeds once recording is allowed again.
    processes().permissions().setSystemAudioRecordingAllowed(false);
    auto d = mixdownOf({processes().processObject(alphaID)});
    AudioObjectID tap = 0;
    EXPECT_NE(AudioHardwareCreateProcessTap(&d, &tap), noErr);
    EXPECT_EQ(processes().tapCount(), 0u);
    processes().permissions().setSystemAudioRecordingAllowed(true);
    EXPECT_EQ(AudioHardwareCreateProcessTap(&d, &tap), noErr);
    EXPECT_NE(tap, 0u);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), noErr);
}

TEST_F(ProcessTaps, TheTapReportsItsFormatAndUID) {
    auto d = mixdownOf({processes().processObject(alphaID)});
    AudioObjectID tap = 0;
    ASSERT_EQ(AudioHardwareCreateProcessTap(&d, &tap), noErr);
    EXPECT_EQ(get<AudioClassID>(tap, kAudioObjectPropertyClass), kAudioTapClassID);
    const auto format = get<AudioStreamBasicDescription>(tap, kAudioTapPropertyFormat);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->mSampleRate, 48000.0); // the default output's rate
    EXPECT_EQ(format->mChannelsPerFrame, 2u);
    EXPECT_EQ(format->mFormatID, static_cast<UInt32>(kAudioFormatLinearPCM));
    // The tap's UID is the UUID string of the description it was made from.
    EXPECT_EQ(getString(tap, kAudioTapPropertyUID), d.UUIDString());
    // One tap per UUID.
    AudioObjectID again = 0;
    // A second tap from the same description fails because its UUID is taken. A second destroy of
    // the same ID fails as well.
    EXPECT_NE(AudioHardwareCreateProcessTap(&d, &again), noErr);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), noErr);
    EXPECT_NE(AudioHardwareDestroyProcessTap(tap), noErr);
}

TEST_F(ProcessTaps, DescriptionsThatCannotBeTappedAreRefused) {
    AudioObjectID tap = 0;
    // A mixdown naming an unknown process fails with kAudioHardwareBadObjectError in particular,
    // while the other refusals below only check for a status other than noErr.
    auto unknown = mixdownOf({processes().processObject(alphaID), 9999});
    EXPECT_EQ(AudioHardwareCreateProcessTap(&unknown, &tap), kAudioHardwareBadObjectError);
    auto badMute = mixdownOf({processes().processObject(alphaID)});
    // The mute behaviour is cast from a value outside the enum's cases.
    badMute.setMuteBehavior(static_cast<CATapMuteBehavior>(7));
    EXPECT_NE(AudioHardwareCreateProcessTap(&badMute, &tap), noErr);
    EXPECT_NE(AudioHardwareCreateProcessTap(nullptr, &tap), noErr);
    // None of the refused calls leaves a tap behind.
    EXPECT_EQ(processes().tapCount(), 0u);
    // A global tap may exclude processes that do not exist (they may have quit).
    auto global = globalExcluding({9999});
    ASSERT_EQ(AudioHardwareCreateProcessTap(&global, &tap), noErr);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), noErr);
}

// A private aggregate is listed to the process that made it (every HAL client runs in the one that runs
// the host), which hears the device list change as it comes and goes; it never becomes a default.
TEST_F(ProcessTaps, ThePrivateAggregateIsListedToItsMakerAndRunsAtItsMainSubdevicesRate) {
    // Counts device-list notifications on the system object from before the open until after the
    // close.
    ListenerCount listChanges(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices));
    const auto before = deviceList();
    OpenTap t;
    // The tap is opened on the headset, which sets the aggregate's rate, while the tapped sound
    // comes from Alpha on the speakers.
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}), headsetUID), noErr);
    auto withAggregate = before;
    withAggregate.push_back(t.aggregate);
    EXPECT_EQ(deviceList(), withAggregate);
    // deviceIDs for Alpha's PID gives the list as another process sees it, which has no aggregate
    // in it.
    EXPECT_EQ(host->objects().deviceIDs(processes().pid(alphaID).value()), before) << "another process";
    const auto input = address(kAudioHardwarePropertyDefaultInputDevice);
    // Making the aggregate the default input is refused.
    EXPECT_NE(AudioObjectSetPropertyData(kAudioObjectSystemObject, &input, 0, nullptr, sizeof t.aggregate,
                                         &t.aggregate),
              noErr);
    EXPECT_EQ(get<AudioClassID>(t.aggregate, kAudioObjectPropertyClass), kAudioAggregateDeviceClassID);
    // The aggregate runs at 44.1 kHz, its main subdevice's rate, and not at the tap's 48 kHz.
    EXPECT_EQ(get<Float64>(t.aggregate, kAudioDevicePropertyNominalSampleRate), 44100.0);
    // The headset's microphone stream comes first, then the tap's.
    EXPECT_EQ(streamChannels(t.aggregate, kAudioObjectPropertyScopeInput), (std::vector<UInt32>{1, 2}));
    // rfind with position 0 returns 0 only when the UID begins with the prefix.
    EXPECT_EQ(
        getString(t.aggregate, kAudioDevicePropertyDeviceUID).value_or("").rfind("com.tolvi.router.tap.", 0),
        0u);
    // The tap delivers at the aggregate's rate, although its own format says 48 kHz: Alpha's 440 Hz,
    // played on the speakers at 48 kHz, resampled.
    ASSERT_EQ(t.start(), noErr);
    host->advance(1'000'000'000);
    // One second gives 44100 × (1 + 35e-6), about 44101.5 frames, and the check allows 512 frames
    // either way.
    EXPECT_NEAR(static_cast<double>(t.capture.frames), 44100 * (1 + 35e-6), 512.0);
    // The first 2048 frames are dropped, so the tone fit runs only on settled output.
    const std::vector<float> settled(t.capture.samples.begin() + 2048 * 2, t.capture.samples.end());
    // Both 440 Hz and 1000 Hz are fitted. Alpha's tone must come out at 0.25 and the untapped
    // Beta's 1000 Hz at almost nothing.
    const auto fit =
        tapsignals::fitTones(settled, t.capture.frames - 2048, 0, {440, 1000}, 44100 * (1 + 35e-6));
    EXPECT_NEAR(fit.amplitudes[0], 0.25, 1e-3);
    EXPECT_LT(fit.amplitudes[1], 1e-3);
    EXPECT_LT(fit.residual, 1e-3);
    t.close();
    EXPECT_EQ(deviceList(), before);
    // Draining delivers the queued notifications before they are counted.
    dispatch::drainMainQueue();
    EXPECT_EQ(*listChanges.count, 2) << "one change as it comes, one as it goes";
}

// The aggregate takes its main subdevice's new buffer size; a tap whose player's sample times jump finds
// its place again and hears the player sample for sample.
TEST_F(ProcessTaps, TheTapFollowsItsDevicesThroughBufferChangesAndJumps) {
    OpenTap t;
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}), speakersUID), noErr);
    ASSERT_EQ(t.start(), noErr);
    host->advance(100'000'000);
    // The speakers change to 256-frame buffers and their sample time jumps by 5000. The
    // aggregate's buffer size follows without any time being advanced.
    ASSERT_TRUE(host->hardware().setBufferFrames(speakersUID, 256));
    ASSERT_TRUE(host->hardware().jumpSampleTime(speakersUID, 5000));
    EXPECT_EQ(get<UInt32>(t.aggregate, kAudioDevicePropertyBufferFrameSize), 256u);
    const std::size_t before = t.capture.frames;
    host->advance(200'000'000);
    // The first 4096 frames after the changes are skipped to let the tap find its place.
    // Everything after them must still be Alpha's tone.
    const std::size_t settled = before + 4096;
    ASSERT_GT(t.capture.frames, settled + 1000);
    const std::vector<float> tail(t.capture.samples.begin() + static_cast<std::ptrdiff_t>(settled * 2),
                                  t.capture.samples.begin() +
                                      static_cast<std::ptrdiff_t>(t.capture.frames * 2));
    EXPECT_TRUE(tapsignals::shiftOf(tail, t.capture.frames - settled, {sine(440)}, 48000));
    t.close();
}

TEST_F(ProcessTaps, TheAggregateRateFollowsItsMainSubdeviceAndTheControl) {
    OpenTap t;
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}), speakersUID), noErr);
    // Counts the aggregate's nominal-rate notifications.
    ListenerCount changes(t.aggregate, address(kAudioDevicePropertyNominalSampleRate));

    // A rate change on the speakers carries over to the aggregate, and so does a change through
    // the fixture's control. Each one notifies once, which gives the count of 2.
    ASSERT_TRUE(host->hardware().setNominalRate(speakersUID, 44100));
    EXPECT_EQ(get<Float64>(t.aggregate, kAudioDevicePropertyNominalSampleRate), 44100.0);
    ASSERT_TRUE(processes().setAggregateRate(t.aggregate, 96000));
    EXPECT_EQ(get<Float64>(t.aggregate, kAudioDevicePropertyNominalSampleRate), 96000.0);
    // Setting the rate of an object that is not an aggregate returns false and adds no
    // notification.
    EXPECT_FALSE(processes().setAggregateRate(12345, 96000));
    dispatch::drainMainQueue();
    EXPECT_EQ(*changes.count, 2);
    t.close();
}

TEST_F(ProcessTaps, AggregateDescriptionsThatCannotBeBuiltAreRefused) {
    AudioObjectID device = 0;
    // A null description is refused, and so are a dictionary without a UID and one whose UID
    // already belongs to a device.
    EXPECT_NE(AudioHardwareCreateAggregateDevice(nullptr, &device), noErr);
    cf::Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    EXPECT_NE(AudioHardwareCreateAggregateDevice(dict.get(), &device), noErr); // no UID
    CFDictionarySetValue(dict.get(), CFSTR(kAudioAggregateDeviceUIDKey), cf::string(speakersUID).get());
    EXPECT_NE(AudioHardwareCreateAggregateDevice(dict.get(), &device), noErr); // a device has that UID
    CFDictionarySetValue(dict.get(), CFSTR(kAudioAggregateDeviceUIDKey), CFSTR("com.test.aggregate"));
    // A tap-list entry whose tap UID names no existing tap.
    cf::Ref<CFMutableDictionaryRef> tap(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(tap.get(), CFSTR(kAudioSubTapUIDKey), CFSTR("00000000-0000-0000-0000-000000000000"));
    cf::Ref<CFMutableArrayRef> taps(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(taps.get(), tap.get());
    CFDictionarySetValue(dict.get(), CFSTR(kAudioAggregateDeviceTapListKey), taps.get());
    EXPECT_NE(AudioHardwareCreateAggregateDevice(dict.get(), &device), noErr); // an unknown tap
    // None of the refusals left an aggregate behind. Destroying a device that is not an aggregate
    // is refused.
    EXPECT_EQ(processes().aggregateCount(), 0u);
    EXPECT_NE(AudioHardwareDestroyAggregateDevice(id(speakersUID)), noErr);

    // A public aggregate without taps is listed like any device, until it is destroyed.
    CFDictionaryRemoveValue(dict.get(), CFSTR(kAudioAggregateDeviceTapListKey));
    ASSERT_EQ(AudioHardwareCreateAggregateDevice(dict.get(), &device), noErr);
    auto list = deviceList();
    EXPECT_EQ(std::count(list.begin(), list.end(), device), 1);
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(device), noErr);
    list = deviceList();
    EXPECT_EQ(std::count(list.begin(), list.end(), device), 0);
}

TEST_F(ProcessTaps, NothingIsLeftBehindAndFaultsFailTheNewCalls) {
    using Call = host::Faults::Call;
    struct Case {
        Call call;
        const char* what;
    };
    // Each case makes the next creation of one kind fail. open must return that error, and close
    // must leave no tap and no aggregate, whichever creation failed.
    for (const Case& c :
         {Case{Call::CreateProcessTap, "tap"}, Case{Call::CreateAggregateDevice, "aggregate"}}) {
        host->faults().failNext(c.call, kAudioHardwareUnspecifiedError);
        OpenTap t;
        EXPECT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}), speakersUID),
                  kAudioHardwareUnspecifiedError)
            << c.what;
        // close runs even after a failed open and must handle a tap that was only partly built.
        t.close();
        EXPECT_EQ(processes().tapCount(), 0u) << c.what;
        EXPECT_EQ(processes().aggregateCount(), 0u) << c.what;
    }
    OpenTap t;
    ASSERT_EQ(t.open(mixdownOf({processes().processObject(alphaID)}), speakersUID), noErr);
    ASSERT_EQ(t.start(), noErr);
    // Injected failures on the two destroy calls leave the tap and the aggregate in place.
    host->faults().failNext(Call::DestroyProcessTap, kAudioHardwareUnspecifiedError);
    EXPECT_NE(AudioHardwareDestroyProcessTap(t.tap), noErr);
    host->faults().failNext(Call::DestroyAggregateDevice, kAudioHardwareUnspecifiedError);
    EXPECT_NE(AudioHardwareDestroyAggregateDevice(t.aggregate), noErr);
    EXPECT_EQ(processes().tapCount(), 1u);
    EXPECT_EQ(host->ioProcCount(), 1u); // the apps' own procedures are not the client's
    // After the failed destroys, close still removes everything and leaves no I/O procedure
    // registered or running.
    t.close();
    EXPECT_EQ(processes().tapCount(), 0u);
    EXPECT_EQ(processes().aggregateCount(), 0u);
    EXPECT_EQ(host->ioProcCount(), 0u);
    EXPECT_EQ(host->runningIOProcCount(), 0u);
}

} // namespace

/*
 * Runs I/O procedures on simulated devices under virtual time and checks what they saw: cycle
 * counts, frames, time stamps, mixed output levels, and the effect of stops, unplugging and
 * injected cycle faults. Each fixture test starts procedures through run or log and moves time
 * forward with host->advance, which counts nanoseconds and drives the procedure calls. It then
 * compares the Recorder or CycleLog against numbers derived from the device's rate, drift and
 * buffer size. Standalone tests start and stop their own host on a JSON world.
 */
#include "HostFixture.h"

#include <cmath>

using namespace hosttest;

namespace {

// What one I/O procedure saw, cycle by cycle.
struct Recorder {
    uint64_t cycles = 0;
    uint64_t inputFrames = 0;
    AudioTimeStamp firstInput{};
    AudioTimeStamp lastInput{};
    AudioTimeStamp lastNow{};
    // Cleared when a cycle's input sample time differs from the previous cycle's now sample time.
    bool timesConsistent = true;
    // Cleared when a now stamp's host time differs from the current host time at the moment of the
    // call.
    bool hostTimeIsNow = true;
    // Samples of the first input buffer in the first cycle.
    std::vector<float> firstBlock;
    float outputValue = 0; // written to every output sample
    bool stopInside = false;
    // Kept so the procedure can stop itself when stopInside is set.
    AudioObjectID device = 0;
    AudioDeviceIOProcID procID = nullptr;
};

OSStatus recordingProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* input,
                       const AudioTimeStamp* inputTime, AudioBufferList* output, const AudioTimeStamp*,
                       void* data) {
    auto& r = *static_cast<Recorder*>(data);
    UInt32 frames = 0;
    // Frames come from the first input buffer only, at 4 bytes per float sample: 4096 bytes over 2
    // channels gives 512 frames.
    if (input->mNumberBuffers > 0)
        frames = input->mBuffers[0].mDataByteSize / (4 * input->mBuffers[0].mNumberChannels);
    if (r.cycles == 0) {
        r.firstInput = *inputTime;
        if (input->mNumberBuffers > 0) {
            const auto* s = static_cast<const float*>(input->mBuffers[0].mData);
            r.firstBlock.assign(s, s + frames * input->mBuffers[0].mNumberChannels);
        }
    } else if (inputTime->mSampleTime !=
               r.lastInput.mSampleTime + (r.lastNow.mSampleTime - r.lastInput.mSampleTime)) {
        r.timesConsistent = false;
    }
    if (now->mHostTime != AudioGetCurrentHostTime())
        r.hostTimeIsNow = false;
    r.lastInput = *inputTime;
    r.lastNow = *now;
    r.inputFrames += frames;
    ++r.cycles;
    // Every output buffer is filled with the constant, so levels measured at the device show what
    // the procedures wrote.
    for (UInt32 b = 0; b < output->mNumberBuffers; ++b) {
        auto* s = static_cast<float*>(output->mBuffers[b].mData);
        for (UInt32 i = 0; i < output->mBuffers[b].mDataByteSize / 4; ++i)
            s[i] = r.outputValue;
    }
    // The procedure stops itself during the call, and the StopFromInside test expects no cycle
    // after this one.
    if (r.stopInside)
        AudioDeviceStop(r.device, r.procID);
    return noErr;
}

class IOProcs : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Every IOProcs test needs virtual time so that advance drives the cycles. If the switch
        // fails, the test ends here.
        ASSERT_TRUE(host->useVirtualTime());
    }
    // Creates and starts a recording procedure on a device.
    void run(Recorder& r, const std::string& uid) {
        r.device = id(uid);
        ASSERT_EQ(AudioDeviceCreateIOProcID(r.device, &recordingProc, &r, &r.procID), noErr);
        ASSERT_EQ(AudioDeviceStart(r.device, r.procID), noErr);
    }
    void finish(Recorder& r) {
        // EXPECT is used so destruction is still attempted when stop fails.
        EXPECT_EQ(AudioDeviceStop(r.device, r.procID), noErr);
        EXPECT_EQ(AudioDeviceDestroyIOProcID(r.device, r.procID), noErr);
    }
};

} // namespace

// The world file sets the length of a host tick; time stamps count ticks of that length, and the default
// comes back once the host stops.
TEST(HostTimebase, TheWorldSetsTheLengthOfAHostTick) {
    // With numer and denom both 1, a host tick is one nanosecond, so the clock frequency reads
    // 1e9. Elapsed ticks then equal sample time × 1e9 / 48000; for example, 48000 samples give 1e9
    // ticks.
    auto world = host::World::fromJson(
        R"({"hostTimebase":{"numer":1,"denom":1},"devices":[{"uid":"x","input":{"streams":[1]}}]})");
    auto h = host::Host::start(world);
    ASSERT_TRUE(h->useVirtualTime());
    EXPECT_EQ(AudioGetHostClockFrequency(), 1e9);
    Recorder r;
    r.device = h->objects().deviceID("x");
    ASSERT_EQ(AudioDeviceCreateIOProcID(r.device, &recordingProc, &r, &r.procID), noErr);
    ASSERT_EQ(AudioDeviceStart(r.device, r.procID), noErr);
    const uint64_t start = h->now();
    h->advance(1'000'000'000);
    EXPECT_EQ(r.lastNow.mHostTime - start,
              static_cast<uint64_t>(std::llround(r.lastNow.mSampleTime * 1e9 / 48000)));
    AudioDeviceDestroyIOProcID(r.device, r.procID);
    h.reset();
    host::Host::stop();
    EXPECT_EQ(AudioGetHostClockFrequency(), 24e6);
}

TEST_F(IOProcs, ADriftingDeviceDeliversExactlyTheFramesItsClockSaysOverTenMinutes) {
    host::DeviceConfig config;
    // 100 ppm makes the headset clock run at 44100 × 1.0001 = 44104.41 Hz.
    host->hardware().setDriftPpm(headsetUID, 100);
    Recorder r;
    run(r, headsetUID);
    const uint64_t start = host->now();
    host->advance(600'000'000'000ull);

    const double clockRate = 44100.0 * (1 + 100e-6);
    // 600 s give 26,462,646 frames, or 51684.86 buffers of 512. That makes 51684 whole cycles and
    // 26,462,208 input frames.
    const uint64_t expectedCycles = static_cast<uint64_t>(std::floor(600.0 * clockRate / 512));
    EXPECT_EQ(r.cycles, expectedCycles);
    EXPECT_EQ(r.inputFrames, expectedCycles * 512);
    EXPECT_TRUE(r.timesConsistent);
    EXPECT_TRUE(r.hostTimeIsNow);
    // Sample time starts at 0 with the first cycle, and the last now equals the count of all
    // frames delivered.
    EXPECT_EQ(r.firstInput.mSampleTime, 0.0);
    EXPECT_EQ(r.lastNow.mSampleTime, static_cast<double>(expectedCycles * 512));
    // Host time and sample time agree through the drifting clock, to the tick (host ticks are not
    // nanoseconds).
    const double elapsed = static_cast<double>(r.lastNow.mHostTime - start) / AudioGetHostClockFrequency();
    EXPECT_NEAR(elapsed * clockRate, r.lastNow.mSampleTime, 1e-3);
    // The rate scalar reports the drift directly as 1 + 100e-6.
    EXPECT_NEAR(r.lastNow.mRateScalar, 1.0001, 1e-12);
    finish(r);
}

TEST_F(IOProcs, InputCarriesTheDeviceSignalAndOutputsOfAllProceduresAreMixed) {
    Recorder a, b;
    // Both procedures write a constant, so the mixed output is 0.25 + 0.125 = 0.375. A constant
    // signal has equal peak and RMS.
    a.outputValue = 0.25f;
    b.outputValue = 0.125f;
    run(a, headsetUID);
    run(b, headsetUID);
    host->advance(100'000'000); // 100 ms
    ASSERT_FALSE(a.firstBlock.empty());
    // Input sample i is expected to be 0.5·sin(2π·440·i/44100), and both procedures on the same
    // device see the same block.
    for (std::size_t i = 0; i < a.firstBlock.size(); ++i)
        ASSERT_FLOAT_EQ(a.firstBlock[i],
                        static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * double(i) / 44100)));
    EXPECT_EQ(a.firstBlock, b.firstBlock);
    const auto level = host->hardware().outputLevel(headsetUID);
    ASSERT_TRUE(level);
    EXPECT_FLOAT_EQ(level->peak[0], 0.375f);
    EXPECT_FLOAT_EQ(level->rms[1], 0.375f);
    EXPECT_EQ(host->runningIOProcCount(), 2u);
    finish(a);
    finish(b);
    EXPECT_EQ(host->ioProcCount(), 0u);
}

TEST_F(IOProcs, ARateChangeWhileRunningKeepsSampleTimesAndFollowsTheNewClock) {
    Recorder r;
    run(r, interfaceUID); // 48 kHz, -20 ppm, 256 frames
    host->advance(1'000'000'000);
    const uint64_t before = r.cycles;
    // Switches to 96 kHz mid-run, and the nominal-rate property must follow.
    ASSERT_TRUE(host->hardware().setNominalRate(interfaceUID, 96000));
    EXPECT_EQ(get<Float64>(id(interfaceUID), kAudioDevicePropertyNominalSampleRate), 96000.0);
    host->advance(1'000'000'000);
    EXPECT_TRUE(r.timesConsistent);
    // One more second at twice the rate: about twice the cycles of the first second.
    const double expected = 96000 * (1 - 20e-6) / 256;
    EXPECT_NEAR(static_cast<double>(r.cycles - before), expected, 1.0);
    finish(r);
}

TEST_F(IOProcs, StopFromInsideTheProcedureEndsItAtOnce) {
    Recorder r;
    r.stopInside = true;
    run(r, micUID);
    host->advance(1'000'000'000);
    // Stopped in its first call, the procedure never runs again in the remaining second, yet its
    // ID stays valid for destruction.
    EXPECT_EQ(r.cycles, 1u);
    EXPECT_EQ(host->runningIOProcCount(), 0u);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(r.device, r.procID), noErr);
}

TEST_F(IOProcs, UnpluggingStopsTheCyclesAndADeadDeviceCannotStart) {
    Recorder r;
    run(r, headsetUID);
    host->advance(100'000'000);
    const uint64_t cycles = r.cycles;
    host->hardware().unplug(headsetUID);
    host->advance(100'000'000);
    // After unplugging, no more cycles run, and restarting reports a bad device.
    EXPECT_EQ(r.cycles, cycles);
    EXPECT_EQ(AudioDeviceStart(r.device, r.procID), kAudioHardwareBadDeviceError);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(r.device, r.procID), noErr);
    // A second destroy of the same ID fails, and the system object is refused because it is not a
    // device.
    EXPECT_EQ(AudioDeviceDestroyIOProcID(r.device, r.procID), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioDeviceStart(kAudioObjectSystemObject, nullptr), kAudioHardwareBadDeviceError);
}

TEST_F(IOProcs, DevicesRunInTimeOrderOnTheAdvancingThread) {
    Recorder fast, slow;
    run(fast, interfaceUID); // 256 frames at 48 kHz
    run(slow, micUID);       // 512 frames at 48 kHz
    host->advance(10'000'000'000ull);
    // Interface: floor(480000 × 0.99998 / 256) = floor(1874.96) = 1874. Microphone: 480000 / 512 =
    // 937 in integer division.
    EXPECT_EQ(fast.cycles, static_cast<uint64_t>(std::floor(10 * 48000 * (1 - 20e-6) / 256)));
    EXPECT_EQ(slow.cycles, 10u * 48000 / 512);
    finish(fast);
    finish(slow);
}

namespace {

// Every call of a procedure: when it ran, what its time stamps said and how many frames it got.
struct CycleLog {
    struct Call {
        // Host time when the procedure actually ran, which is compared with nowHost to measure
        // lateness.
        uint64_t ranAt;
        double inputSample;
        uint64_t inputHost;
        uint64_t nowHost;
        UInt32 frames;
    };
    std::vector<Call> calls;
    AudioObjectID device = 0;
    AudioDeviceIOProcID proc = nullptr;
};

OSStatus loggingProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* input,
                     const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*, void* data) {
    auto& log = *static_cast<CycleLog*>(data);
    // Assumes the device has at least one input buffer.
    const AudioBuffer& b = input->mBuffers[0];
    log.calls.push_back({AudioGetCurrentHostTime(), inputTime->mSampleTime, inputTime->mHostTime,
                         now->mHostTime, b.mDataByteSize / (4 * b.mNumberChannels)});
    return noErr;
}

class CycleFaults : public IOProcs {
protected:
    void log(CycleLog& l, const std::string& uid) {
        l.device = id(uid);
        ASSERT_EQ(AudioDeviceCreateIOProcID(l.device, &loggingProc, &l, &l.proc), noErr);
        ASSERT_EQ(AudioDeviceStart(l.device, l.proc), noErr);
    }
    void finish(CycleLog& l) { AudioDeviceDestroyIOProcID(l.device, l.proc); }
    static uint64_t ticks(double seconds) {
        // Truncates to whole ticks; at 24 MHz, ticks(0.015) is 360000.
        return static_cast<uint64_t>(seconds * AudioGetHostClockFrequency());
    }
};

// A late cycle runs late with its own time stamps, and the next one runs at once to catch up; no frame
// is lost.
TEST_F(CycleFaults, ALateCycleRunsLateAndTheNextCatchesUp) {
    CycleLog l;
    log(l, micUID); // 48 kHz, 512 frames
    host->advance(50'000'000);
    // Delays the next cycle by 15 ms of host time, and late holds the index that delayed call will
    // get.
    ASSERT_TRUE(host->hardware().delayNextCycle(micUID, 15'000'000));
    const std::size_t late = l.calls.size();
    host->advance(50'000'000);
    finish(l);
    ASSERT_GT(l.calls.size(), late + 2);
    // The delayed call's stamps stay on schedule while it runs 15 ms late. The following call runs
    // at that same instant, and the one after is on time again.
    EXPECT_EQ(l.calls[late].ranAt - l.calls[late].nowHost, ticks(0.015));
    EXPECT_EQ(l.calls[late + 1].ranAt, l.calls[late].ranAt) << "the overdue cycle runs at once";
    EXPECT_EQ(l.calls[late + 2].ranAt, l.calls[late + 2].nowHost);
    // Every input sample time is 512 after the previous one, so no frame is lost.
    for (std::size_t i = 1; i < l.calls.size(); ++i)
        ASSERT_EQ(l.calls[i].inputSample, l.calls[i - 1].inputSample + 512) << i;
}

// Skipped cycles never reach the procedures: their frames are missing from the sample times; a jump
// moves the sample times while host time goes on; a new buffer size applies from the next cycle.
TEST_F(CycleFaults, SkipsJumpsAndBufferChangesShowInTheTimeStamps) {
    // Buffer-size notifications are counted only once the main queue is drained below.
    ListenerCount sizeChanges(id(micUID), address(kAudioDevicePropertyBufferFrameSize));
    CycleLog l;
    log(l, micUID);
    host->advance(50'000'000);
    const std::size_t skipped = l.calls.size();
    // With two skipped cycles, the next call's sample time moves by its own 512 plus 2 × 512.
    ASSERT_TRUE(host->hardware().skipCycles(micUID, 2));
    host->advance(50'000'000);
    const std::size_t jumped = l.calls.size();
    ASSERT_TRUE(host->hardware().jumpSampleTime(micUID, 4096));
    host->advance(50'000'000);
    const std::size_t resized = l.calls.size();
    ASSERT_TRUE(host->hardware().setBufferFrames(micUID, 128));
    // Setting the current size again, asking for 8 frames, and naming an unknown UID are all
    // refused.
    EXPECT_FALSE(host->hardware().setBufferFrames(micUID, 128));
    EXPECT_FALSE(host->hardware().setBufferFrames(micUID, 8));
    EXPECT_FALSE(host->hardware().setBufferFrames("nothing", 256));
    host->advance(50'000'000);
    finish(l);

    EXPECT_EQ(l.calls[skipped].inputSample, l.calls[skipped - 1].inputSample + 3 * 512);
    // Host time follows the skip: 1536 frames at 48 kHz is 32 ms.
    EXPECT_EQ(l.calls[skipped].inputHost - l.calls[skipped - 1].inputHost, ticks(3 * 512 / 48000.0));
    // A 4096-sample jump moves sample time only, while host time advances one 512-frame cycle,
    // about 10.67 ms.
    EXPECT_EQ(l.calls[jumped].inputSample, l.calls[jumped - 1].inputSample + 512 + 4096);
    EXPECT_EQ(l.calls[jumped].inputHost - l.calls[jumped - 1].inputHost, ticks(512 / 48000.0));
    EXPECT_EQ(l.calls[resized].frames, 128u);
    EXPECT_EQ(l.calls.back().frames, 128u);
    // The first 128-frame call starts 512 after its predecessor, because that cycle was still 512
    // frames long.
    EXPECT_EQ(l.calls[resized].inputSample, l.calls[resized - 1].inputSample + 512);
    EXPECT_EQ(get<UInt32>(id(micUID), kAudioDevicePropertyBufferFrameSize), 128u);
    dispatch::drainMainQueue();
    // Exactly one notification arrives, for the single size change that took effect.
    EXPECT_EQ(*sizeChanges.count, 1);
}

// The world schedules the same faults, counted from the switch to virtual time; repeating ones repeat.
TEST(CycleFaultSchedule, TheWorldSchedulesFaults) {
    auto world = host::World::fromJson(R"({"devices":[{"uid":"x","input":{"streams":[1]},"cycleFaults":[
        {"at":0.1,"skip":1},{"at":0.2,"every":0.25,"jump":1000},{"at":0.5,"bufferFrames":256}]}]})");
    auto h = host::Host::start(world);
    ASSERT_TRUE(h->useVirtualTime());
    CycleLog l;
    l.device = h->objects().deviceID("x");
    ASSERT_EQ(AudioDeviceCreateIOProcID(l.device, &loggingProc, &l, &l.proc), noErr);
    ASSERT_EQ(AudioDeviceStart(l.device, l.proc), noErr);
    h->advance(1'000'000'000);
    AudioDeviceDestroyIOProcID(l.device, l.proc);
    int skips = 0, jumps = 0;
    for (std::size_t i = 1; i < l.calls.size(); ++i) {
        // Subtracting the previous call's frames leaves only the extra step: a skipped 512-frame
        // cycle gives 512, a jump gives 1000, and a normal call gives 0.
        const double step = l.calls[i].inputSample - l.calls[i - 1].inputSample - l.calls[i - 1].frames;
        skips += step == 512;
        jumps += step == 1000;
    }
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(jumps, 4); // at 0.2, 0.45, 0.7 and 0.95 s
    EXPECT_EQ(l.calls.back().frames, 256u);
    h.reset();
    host::Host::stop();
}

} // namespace

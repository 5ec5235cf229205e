// A device's clients, start and stop of I/O, its clock, its operations and its controls.
#include "KitFixture.h"

#include <mach/UptimeClock.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kittest;

namespace {

// Tests one kit device through the driver reference of a KitDriver: client registration, start and
// stop counting, the zero time stamp clock, which I/O operations run with and without mixing, the
// I/O lock during a start, volume mapping, default mix processing and the device flags.
// CountingControl is the control handler that several tests install with SetControlHandler. It
// counts start and stop calls and can hold a start open by spinning while block is set. It also
// returns startStatus as the start's result, so a test can simulate a failed start. Each test
// builds its own KitDriver; only the uptime clock is process-wide, and the one test that installs
// it removes it again.
class CountingControl : public aspl::ControlRequestHandler {
public:
    OSStatus OnStartIO() override {
        // starts is bumped before spinning, so another thread can see that the start has reached
        // the handler while it is still blocked.
        ++starts;
        while (block.load())
            std::this_thread::yield();
        return startStatus;
    }
    void OnStopIO() override { ++stops; }
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> block{false};
    OSStatus startStatus = noErr;
};

TEST(DeviceIO, StartIOReachesTheHandlerOnlyForTheFirstClientAndStopForTheLast) {
    KitDriver kit;
    auto handler = std::make_shared<CountingControl>();
    kit.device->SetControlHandler(handler);
    const AudioObjectID id = kit.device->GetID();
    for (UInt32 c : {1u, 2u})
        ASSERT_EQ(kit.addClient(c), noErr);
    // Client 1 is already registered, so adding it again is refused as an illegal operation.
    EXPECT_EQ(kit.addClient(1), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(kit.table().StartIO(kit.ref(), id, 1), noErr);
    // The second client's start finds the device running and does not reach the handler, so starts
    // stays at 1.
    EXPECT_EQ(kit.table().StartIO(kit.ref(), id, 2), noErr);
    EXPECT_EQ(handler->starts, 1);
    EXPECT_EQ(kit.get<UInt32>(id, address(kAudioDevicePropertyDeviceIsRunning)), 1u);
    EXPECT_EQ(kit.table().StopIO(kit.ref(), id, 1), noErr);
    // Client 2 still runs, so stopping client 1 leaves the device running and does not call the
    // handler.
    EXPECT_EQ(handler->stops, 0);
    // A client that goes away while running counts as stopped.
    const AudioServerPlugInClientInfo info{2, 2, true, nullptr};
    EXPECT_EQ(kit.table().RemoveDeviceClient(kit.ref(), id, &info), noErr);
    EXPECT_EQ(handler->stops, 1);
    EXPECT_EQ(kit.get<UInt32>(id, address(kAudioDevicePropertyDeviceIsRunning)), 0u);
    // Once the last running client is gone, another stop is rejected as not running.
    EXPECT_EQ(kit.table().StopIO(kit.ref(), id, 1), kAudioHardwareNotRunningError);
}

TEST(DeviceIO, AFailedFirstStartLeavesTheDeviceStopped) {
    KitDriver kit;
    auto handler = std::make_shared<CountingControl>();
    handler->startStatus = kAudioHardwareUnspecifiedError;
    kit.device->SetControlHandler(handler);
    // The handler's error comes back unchanged as StartIO's result.
    EXPECT_EQ(kit.table().StartIO(kit.ref(), kit.device->GetID(), 1), kAudioHardwareUnspecifiedError);
    EXPECT_FALSE(kit.device->IsRunning());
    Float64 sample = 0;
    UInt64 host = 0, seed = 0;
    // With no start in effect there is no clock, so asking for a time stamp fails.
    EXPECT_EQ(kit.table().GetZeroTimeStamp(kit.ref(), kit.device->GetID(), 1, &sample, &host, &seed),
              kAudioHardwareNotRunningError);
}

TEST(DeviceIO, TheClockStartsAgainFromZeroWithANewSeed) {
    KitDriver kit;
    const AudioObjectID id = kit.device->GetID();
    // sample starts at -1, so the check below proves that GetZeroTimeStamp wrote 0.
    Float64 sample = -1;
    UInt64 host = 0, firstSeed = 0, secondSeed = 0;
    ASSERT_EQ(kit.table().StartIO(kit.ref(), id, 1), noErr);
    ASSERT_EQ(kit.table().GetZeroTimeStamp(kit.ref(), id, 1, &sample, &host, &firstSeed), noErr);
    EXPECT_EQ(sample, 0.0);
    EXPECT_GT(host, 0u);
    // Stopping the only running client halts the clock; the next start begins a new timeline,
    // which the seed tells apart.
    kit.table().StopIO(kit.ref(), id, 1);
    ASSERT_EQ(kit.table().StartIO(kit.ref(), id, 1), noErr);
    ASSERT_EQ(kit.table().GetZeroTimeStamp(kit.ref(), id, 1, &sample, &host, &secondSeed), noErr);
    EXPECT_EQ(sample, 0.0);
    EXPECT_NE(firstSeed, secondSeed);
}

// Source for the uptime clock installed below, counted in nanoseconds; the test moves time by
// adding to it.
std::atomic<uint64_t> fakeUptime{0};
uint64_t readFakeUptime() {
    return fakeUptime.load();
}

// A zero time stamp falls every period on the device's clock, counted in host ticks, whose length the
// timebase gives (not in nanoseconds).
TEST(DeviceIO, ZeroTimeStampsCountHostTicks) {
    // Set before the device starts, so that the first time stamp lands at the 3 s mark.
    fakeUptime = 3'000'000'000;
    machtime::installUptimeClock(&readFakeUptime);
    auto params = KitDriver::defaultParameters();
    params.ZeroTimeStampPeriod = 512;
    KitDriver kit(params);
    const AudioObjectID id = kit.device->GetID();
    ASSERT_EQ(kit.table().StartIO(kit.ref(), id, 1), noErr);
    Float64 sample = 0;
    UInt64 anchor = 0, host = 0, seed = 0;
    ASSERT_EQ(kit.table().GetZeroTimeStamp(kit.ref(), id, 1, &sample, &anchor, &seed), noErr);
    EXPECT_EQ(anchor, 72'000'000u); // 3 s at 24 MHz
    fakeUptime += 1'000'000'000;    // one second: 48000 frames, 93 whole periods of 512
    ASSERT_EQ(kit.table().GetZeroTimeStamp(kit.ref(), id, 1, &sample, &host, &seed), noErr);
    EXPECT_EQ(sample, 93.0 * 512);
    // 24,000,000 / 48,000 gives the 500 ticks a frame; 93 × 512 × 500 = 23,808,000 ticks, so host
    // is 72,000,000 + 23,808,000 = 95,808,000. The 0.75 of a period left over is not counted.
    EXPECT_EQ(host, anchor + 93 * 512 * 500); // 500 ticks a frame at 48 kHz
    kit.table().StopIO(kit.ref(), id, 1);
    // Removing the fake clock keeps the fixed uptime from reaching later tests in the same
    // process.
    machtime::installUptimeClock(nullptr);
}

TEST(DeviceIO, ZeroTimeStampPeriodDefaultsToTheSampleRate) {
    // A period of 0 falls back to the nominal rate of 48000; any other value is reported as given.
    for (auto [period, expected] : {std::pair{0u, 48000u}, std::pair{512u, 512u}}) {
        auto params = KitDriver::defaultParameters();
        params.ZeroTimeStampPeriod = period;
        KitDriver kit(params);
        EXPECT_EQ(kit.get<UInt32>(kit.device->GetID(), address(kAudioDevicePropertyZeroTimeStampPeriod)),
                  expected);
    }
}

TEST(DeviceIO, MixingDecidesWhichOutputOperationsRun) {
    struct Case {
        bool mixing;
        UInt32 operation;
        bool willDo;
    } cases[] = {
        {true, kAudioServerPlugInIOOperationProcessMix, true},
        {true, kAudioServerPlugInIOOperationWriteMix, true},
        {true, kAudioServerPlugInIOOperationProcessOutput, false},
        {true, kAudioServerPlugInIOOperationMixOutput, false},
        {true, kAudioServerPlugInIOOperationReadInput, true},
        {true, kAudioServerPlugInIOOperationProcessInput, true},
        {false, kAudioServerPlugInIOOperationProcessMix, false},
        {false, kAudioServerPlugInIOOperationMixOutput, true},
        {true, kAudioServerPlugInIOOperationConvertMix, false},
    };
    for (const auto& c : cases) {
        auto params = KitDriver::defaultParameters();
        params.EnableMixing = c.mixing;
        KitDriver kit(params);
        // will starts as the opposite of the expected answer, so a call that leaves it unwritten
        // fails the check.
        Boolean will = !c.willDo, inPlace = false;
        ASSERT_EQ(
            kit.table().WillDoIOOperation(kit.ref(), kit.device->GetID(), 0, c.operation, &will, &inPlace),
            noErr);
        // The failure message carries the operation code's four bytes as characters and the mixing
        // flag.
        EXPECT_EQ(will != 0, c.willDo)
            << std::string(reinterpret_cast<const char*>(&c.operation), 4) << c.mixing;
    }
}

TEST(DeviceIO, AnIOOperationNeverWaitsForAStartInProgress) {
    KitDriver kit;
    auto handler = std::make_shared<CountingControl>();
    handler->block = true;
    kit.device->SetControlHandler(handler);
    const AudioObjectID id = kit.device->GetID();
    ASSERT_EQ(kit.addClient(1), noErr);
    // StartIO runs on its own thread because the handler keeps it blocked until block is cleared.
    std::thread starter([&] { kit.table().StartIO(kit.ref(), id, 1); });
    // Spin until the handler has been entered, so the operation below certainly overlaps the
    // start.
    while (handler->starts.load() == 0)
        std::this_thread::yield();
    // The start holds the I/O lock: the operation is skipped at once instead of waiting.
    std::vector<Float32> block(64 * 2, 2.0f);
    AudioServerPlugInIOCycleInfo info{};
    EXPECT_EQ(kit.table().DoIOOperation(kit.ref(), id, kit.output->GetID(), 0,
                                        kAudioServerPlugInIOOperationProcessMix, 64, &info, block.data(),
                                        nullptr),
              noErr);
    EXPECT_EQ(block[0], 2.0f); // untouched: not processed
    handler->block = false;
    // Joining waits for the start to finish; after that the device is running and operations go
    // through.
    starter.join();
    EXPECT_EQ(kit.table().DoIOOperation(kit.ref(), id, kit.output->GetID(), 0,
                                        kAudioServerPlugInIOOperationProcessMix, 64, &info, block.data(),
                                        nullptr),
              noErr);
    EXPECT_EQ(block[0], 1.0f); // processed: limited to full scale
    // 9999 names no stream of the device, so the operation is refused with a bad stream error.
    EXPECT_EQ(kit.table().DoIOOperation(kit.ref(), id, 9999, 0, kAudioServerPlugInIOOperationProcessMix, 64,
                                        &info, block.data(), nullptr),
              kAudioHardwareBadStreamError);
}

TEST(VolumeControl, RawDecibelAndScalarValuesMapLinearly) {
    KitDriver kit;
    auto volume = kit.device->GetVolumeControl(kAudioObjectPropertyScopeOutput);
    ASSERT_TRUE(volume);
    // The control starts at its top raw step, 96, which is 0 dB and a gain of exactly 1.
    EXPECT_EQ(volume->GetRawValue(), 96);
    EXPECT_EQ(volume->GetGain(), 1.0f);
    // Scalar maps linearly onto raw 0 to 96, and raw onto -96 to 0 dB. So 0.5 gives raw 48, and 48
    // - 96 = -48 dB. Scalars above 1 or below 0 end at the nearer end, and NaN ends at the bottom.
    struct Case {
        Float32 scalar;
        SInt32 raw;
        Float32 decibels;
    } cases[] = {{1.0f, 96, 0.0f}, {0.5f, 48, -48.0f}, {0.0f, 0, -96.0f},
                 {2.0f, 96, 0.0f}, {-1.0f, 0, -96.0f}, {NAN, 0, -96.0f}};
    for (const auto& c : cases) {
        volume->SetScalarValue(c.scalar);
        EXPECT_EQ(volume->GetRawValue(), c.raw) << c.scalar;
        EXPECT_FLOAT_EQ(volume->GetDecibelValue(), c.decibels) << c.scalar;
        // Gain is the decibel value as an amplitude factor, 10^(dB/20); for example -48 dB gives
        // about 0.004.
        EXPECT_FLOAT_EQ(volume->GetGain(), std::pow(10.0f, c.decibels / 20.0f)) << c.scalar;
    }
    const Float32 db = -200.0f;
    // A decibel value below the range, set through the property interface, is clamped to raw 0
    // rather than rejected.
    EXPECT_EQ(kit.set(volume->GetID(), address(kAudioLevelControlPropertyDecibelValue), db), noErr);
    EXPECT_EQ(volume->GetRawValue(), 0);
    const auto range =
        kit.get<AudioValueRange>(volume->GetID(), address(kAudioLevelControlPropertyDecibelRange));
    EXPECT_EQ(range.mMinimum, -96.0);
    EXPECT_EQ(range.mMaximum, 0.0);
}

TEST(IORequestHandler, DefaultMixProcessingScalesLimitsThenMutes) {
    KitDriver kit;
    // A default handler is called directly with the kit's output stream, and the test expects that
    // stream's volume and mute to be applied.
    aspl::IORequestHandler handler;
    auto volume = kit.device->GetVolumeControl(kAudioObjectPropertyScopeOutput);
    auto mute = kit.device->GetMuteControl(kAudioObjectPropertyScopeOutput);
    std::vector<Float32> frames = {0.5f, -0.5f, 3.0f, -3.0f};
    handler.OnProcessMixedOutput(*kit.output, 0, 0, frames.data(), 2, 2);
    // At 0 dB only the limiting shows: 3.0 and -3.0 become full scale.
    EXPECT_EQ(frames, (std::vector<Float32>{0.5f, -0.5f, 1.0f, -1.0f}));
    volume->SetDecibelValue(-6.0f);
    frames = {0.5f, 1.0f};
    handler.OnProcessMixedOutput(*kit.output, 0, 0, frames.data(), 1, 2);
    // -6 dB gives 10^(-6/20) ≈ 0.501 of the input, and frames[1] was 1.0.
    EXPECT_FLOAT_EQ(frames[1], std::pow(10.0f, -6.0f / 20.0f));
    mute->SetIsMuted(true);
    handler.OnProcessMixedOutput(*kit.output, 0, 0, frames.data(), 1, 2);
    // Muting zeroes the block whatever the volume.
    EXPECT_EQ(frames, (std::vector<Float32>{0.0f, 0.0f}));
    // The input stream has no controls: its block passes unchanged.
    frames = {3.0f, -3.0f};
    // An empty Client is enough for this call.
    handler.OnProcessClientInput(aspl::Client{}, *kit.input, 0, 0, frames.data(), 1, 2);
    EXPECT_EQ(frames, (std::vector<Float32>{3.0f, -3.0f}));
}

TEST(DeviceParameters, KitDefaultsAndTheDeviceFlags) {
    // These are the defaults of a bare DeviceParameters, before defaultParameters adds a name and
    // UID.
    aspl::DeviceParameters defaults;
    EXPECT_EQ(defaults.TransportType, static_cast<UInt32>(kAudioDeviceTransportTypeVirtual));
    EXPECT_TRUE(defaults.EnableMixing);
    EXPECT_EQ(defaults.ZeroTimeStampPeriod, 0u);
    auto params = KitDriver::defaultParameters();
    // Turning off system sounds clears only the system-default flag; the plain default-device flag
    // stays 1.
    params.CanBeDefaultForSystemSounds = false;
    KitDriver kit(params);
    const AudioObjectID id = kit.device->GetID();
    EXPECT_EQ(kit.get<UInt32>(id, address(kAudioDevicePropertyDeviceCanBeDefaultDevice)), 1u);
    EXPECT_EQ(kit.get<UInt32>(id, address(kAudioDevicePropertyDeviceCanBeDefaultSystemDevice)), 0u);
    EXPECT_EQ(kit.get<UInt32>(id, address(kAudioDevicePropertyDeviceIsAlive)), 1u);
    EXPECT_EQ(kit.get<UInt32>(id, address(kAudioDevicePropertyIsHidden)), 0u);
    EXPECT_EQ(kit.get<UInt32>(id, address(kAudioDevicePropertyClockAlgorithm)),
              static_cast<UInt32>(kAudioDeviceClockAlgorithmSimpleIIR));
    // The output stream reports the device as its owner.
    EXPECT_EQ(kit.get<UInt32>(kit.output->GetID(), address(kAudioObjectPropertyOwner)), id);
}

} // namespace

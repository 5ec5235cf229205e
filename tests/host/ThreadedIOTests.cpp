// The I/O threads of the real clock, with controls and HAL calls from other threads at the same time.
// Run under ThreadSanitizer.
#include "HostFixture.h"
#include "UnitHelpers.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace hosttest;

namespace {

struct Counter {
    AudioUnit unit = nullptr;
    std::atomic<uint64_t> calls{0};
    float channel[8][8192];
};

OSStatus countingInput(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                       UInt32 bus, UInt32 frames, AudioBufferList*) {
    auto& c = *static_cast<Counter*>(context);
    alignas(AudioBufferList) unsigned char storage[TOLVI_AUDIO_BUFFER_LIST_SIZE(8)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 1;
    list->mBuffers[0] = {1, sizeof c.channel[0], c.channel[0]};
    AudioUnitRender(c.unit, flags, time, bus, frames, list);
    c.calls.fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

OSStatus countingProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                      AudioBufferList*, const AudioTimeStamp*, void* data) {
    static_cast<std::atomic<uint64_t>*>(data)->fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

bool waitFor(const std::function<bool()>& done) {
    return dispatch::runMainQueueUntil(done, std::chrono::seconds(10));
}

class ThreadedIO : public HostTest {};

} // namespace

TEST_F(ThreadedIO, DevicesRunOnTheirOwnThreadsWhileControlsChangeThem) {
    Counter input;
    AudioStreamBasicDescription hw{};
    input.unit = configureInputUnit(id(micUID), &countingInput, &input, &hw);
    ASSERT_EQ(AudioUnitInitialize(input.unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(input.unit), noErr);

    std::atomic<uint64_t> procCalls{0};
    AudioDeviceIOProcID proc = nullptr;
    const AudioObjectID interface = id(interfaceUID);
    ASSERT_EQ(AudioDeviceCreateIOProcID(interface, &countingProc, &procCalls, &proc), noErr);
    ASSERT_EQ(AudioDeviceStart(interface, proc), noErr);

    ListenerCount listChanges(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices));

    std::thread controls([this] {
        for (int i = 0; i < 20; ++i) {
            host->setNominalRate(interfaceUID, i % 2 ? 96000 : 48000);
            host->setDriftPpm(micUID, i * 10.0);
            host->unplug(headsetUID);
            host->replug(headsetUID);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread reader([] {
        for (int i = 0; i < 200; ++i) {
            deviceList();
            get<Float64>(kAudioObjectSystemObject + 3, kAudioDevicePropertyNominalSampleRate);
        }
    });
    EXPECT_TRUE(waitFor([&] { return input.calls.load() > 10 && procCalls.load() > 10; }));
    controls.join();
    reader.join();
    EXPECT_TRUE(waitFor([&] { return *listChanges.count >= 40; }));

    // Once stop returns, the callbacks are over.
    ASSERT_EQ(AudioOutputUnitStop(input.unit), noErr);
    ASSERT_EQ(AudioDeviceStop(interface, proc), noErr);
    const uint64_t inputCalls = input.calls.load();
    const uint64_t deviceCalls = procCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_EQ(input.calls.load(), inputCalls);
    EXPECT_EQ(procCalls.load(), deviceCalls);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(interface, proc), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(input.unit), noErr);
}

TEST_F(ThreadedIO, StoppingTheHostEndsEveryThreadAndADisposedUnitLeavesNothing) {
    std::atomic<uint64_t> calls{0};
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(id(headsetUID), &countingProc, &calls, &proc), noErr);
    ASSERT_EQ(AudioDeviceStart(id(headsetUID), proc), noErr);
    EXPECT_TRUE(waitFor([&] { return calls.load() > 2; }));
    host.reset();
    host::Host::stop();
    const uint64_t seen = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_EQ(calls.load(), seen);
    EXPECT_EQ(AudioDeviceStop(1, proc), kAudioHardwareNotRunningError);
}

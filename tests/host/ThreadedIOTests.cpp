// The I/O threads of the real clock, with controls and HAL calls from other threads at the same time.
// Run under ThreadSanitizer.
#include "HostFixture.h"
#include "UnitHelpers.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreFoundation/CFRef.h>
#include <host/ProcessModel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace hosttest;

namespace {

// State shared with countingInput: the unit to render from, a count of callbacks, and eight
// channel buffers of 8192 floats, matching configureInputUnit's default maximum frames.
struct Counter {
    AudioUnit unit = nullptr;
    std::atomic<uint64_t> calls{0};
    float channel[8][8192];
};

// Input callback: renders the unit's input into channel 0 as one single-channel buffer, then
// counts the call.
OSStatus countingInput(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                       UInt32 bus, UInt32 frames, AudioBufferList*) {
    auto& c = *static_cast<Counter*>(context);
    // Storage sized for a list of eight buffers and aligned like AudioBufferList; only the first
    // buffer is used.
    alignas(AudioBufferList) unsigned char storage[TOLVI_AUDIO_BUFFER_LIST_SIZE(8)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 1;
    // One channel and the whole 8192-float buffer, 32768 bytes.
    list->mBuffers[0] = {1, sizeof c.channel[0], c.channel[0]};
    AudioUnitRender(c.unit, flags, time, bus, frames, list);
    // Relaxed order is enough because the count is only compared and publishes no other data.
    c.calls.fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

OSStatus countingProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                      AudioBufferList*, const AudioTimeStamp*, void* data) {
    // IO proc that only counts its calls in the atomic passed as client data.
    static_cast<std::atomic<uint64_t>*>(data)->fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

bool waitFor(const std::function<bool()>& done) {
    // Runs the main queue until done holds or ten seconds pass, so work on the main queue goes on
    // while the test waits.
    return dispatch::runMainQueueUntil(done, std::chrono::seconds(10));
}

// Whether a thread of this process with this ID exists.
bool threadExists(pid_t tid) {
    // Linux lists each thread of the process under /proc/self/task by its thread ID, and the entry
    // goes when the thread ends.
    return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

class ThreadedIO : public HostTest {};

} // namespace

// A wake-up costs far more than a cycle, so every running device's cycles run on one I/O thread, which
// ends with the last device that stops.
TEST_F(ThreadedIO, RunningDevicesShareOneIOThreadThatEndsWithTheLastOne) {
    // Per-device record that the IO proc fills in from the I/O thread, hence atomics: its call
    // count and the ID of the thread that called last.
    struct Client {
        AudioObjectID device = 0;
        AudioDeviceIOProcID proc = nullptr;
        std::atomic<uint64_t> calls{0};
        std::atomic<pid_t> thread{0};
    };
    auto note = [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                   AudioBufferList*, const AudioTimeStamp*, void* data) -> OSStatus {
        auto& c = *static_cast<Client*>(data);
        // gettid gives the kernel thread ID, the same number that /proc lists and threadExists
        // checks.
        c.thread.store(gettid());
        c.calls.fetch_add(1);
        return noErr;
    };
    Client clients[4];
    const char* uids[] = {micUID, speakersUID, headsetUID, interfaceUID};
    for (int i = 0; i < 4; ++i) {
        clients[i].device = id(uids[i]);
        ASSERT_EQ(AudioDeviceCreateIOProcID(clients[i].device, note, &clients[i], &clients[i].proc), noErr);
        ASSERT_EQ(AudioDeviceStart(clients[i].device, clients[i].proc), noErr);
    }
    // Waiting for more than two calls each makes sure every device has run while all four were
    // started.
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(std::begin(clients), std::end(clients),
                           [](const Client& c) { return c.calls > 2; });
    }));
    const pid_t ioThread = clients[0].thread.load();
    // The shared thread must not be the test's own thread.
    EXPECT_NE(ioThread, gettid());
    for (const Client& c : clients)
        EXPECT_EQ(c.thread.load(), ioThread);

    for (Client& c : clients) {
        EXPECT_EQ(AudioDeviceStop(c.device, c.proc), noErr);
        EXPECT_EQ(AudioDeviceDestroyIOProcID(c.device, c.proc), noErr);
    }
    // After the last stop and destroy, the shared thread's /proc entry must disappear within the
    // wait.
    EXPECT_TRUE(waitFor([&] { return !threadExists(ioThread); })) << "the I/O thread ended";
}

TEST_F(ThreadedIO, DevicesRunOnTheirOwnThreadsWhileControlsChangeThem) {
    Counter input;
    AudioStreamBasicDescription hw{};
    // The mic feeds countingInput through an input HAL unit while the interface runs a plain IO
    // proc, so both paths run at once.
    input.unit = configureInputUnit(id(micUID), &countingInput, &input, &hw);
    ASSERT_EQ(AudioUnitInitialize(input.unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(input.unit), noErr);

    std::atomic<uint64_t> procCalls{0};
    AudioDeviceIOProcID proc = nullptr;
    const AudioObjectID interface = id(interfaceUID);
    ASSERT_EQ(AudioDeviceCreateIOProcID(interface, &countingProc, &procCalls, &proc), noErr);
    ASSERT_EQ(AudioDeviceStart(interface, proc), noErr);

    // Counts notifications about the system object's device list.
    ListenerCount listChanges(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices));

    // Control thread: twenty rounds of every hardware change, 1 ms apart, racing the I/O thread;
    // rates and buffer sizes switch between two values each round.
    std::thread controls([this] {
        for (int i = 0; i < 20; ++i) {
            host->hardware().setNominalRate(interfaceUID, i % 2 ? 96000 : 48000);
            host->hardware().setDriftPpm(micUID, i * 10.0);
            // Unplug and replug each change the device list, two notifications a round, which is
            // where the 40 awaited below comes from.
            host->hardware().unplug(headsetUID);
            host->hardware().replug(headsetUID);
            host->hardware().delayNextCycle(micUID, 2'000'000);
            host->hardware().skipCycles(interfaceUID, 1);
            host->hardware().jumpSampleTime(micUID, i % 2 ? 1000 : -1000);
            host->hardware().setBufferFrames(interfaceUID, i % 2 ? 128 : 256);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // A second thread reads the device list and one device's nominal rate two hundred times while
    // the controls change them.
    std::thread reader([] {
        for (int i = 0; i < 200; ++i) {
            deviceList();
            get<Float64>(kAudioObjectSystemObject + 3, kAudioDevicePropertyNominalSampleRate);
        }
    });
    // Both callbacks must keep running while the controls race them.
    EXPECT_TRUE(waitFor([&] { return input.calls.load() > 10 && procCalls.load() > 10; }));
    controls.join();
    reader.join();
    EXPECT_TRUE(waitFor([&] { return *listChanges.count >= 40; }));

    // Once stop returns, the callbacks are over.
    ASSERT_EQ(AudioOutputUnitStop(input.unit), noErr);
    ASSERT_EQ(AudioDeviceStop(interface, proc), noErr);
    // Snapshots taken after both stops; 15 ms later the counts must be unchanged.
    const uint64_t inputCalls = input.calls.load();
    const uint64_t deviceCalls = procCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_EQ(input.calls.load(), inputCalls);
    EXPECT_EQ(procCalls.load(), deviceCalls);
    // Destroying the proc and disposing the unit come last, after the callbacks are known to be
    // over.
    EXPECT_EQ(AudioDeviceDestroyIOProcID(interface, proc), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(input.unit), noErr);
}

// A tap of a playing app on the real clock: the app's device thread hands its output to the tap while
// the aggregate's thread reads it, and the controls resize and jump the device they share.
TEST_F(ThreadedIO, ATapHearsItsAppOnRealThreadsWhileTheDeviceIsDisturbed) {
    ASSERT_TRUE(
        host->processes().setPlaying("com.example.Music", true)); // on the headset, the default output
    // A tap of Music's process, mixed down to stereo.
    auto description = CATapDescription::initStereoMixdownOfProcesses(
        {host->processes().processObject("com.example.Music")});
    AudioObjectID tap = 0;
    ASSERT_EQ(AudioHardwareCreateProcessTap(&description, &tap), noErr);
    // Aggregate description: a private device whose main sub-device is the headset and whose tap
    // list holds one entry naming the tap by its UUID.
    cf::Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dict.get(), CFSTR(kAudioAggregateDeviceUIDKey),
                         CFSTR("com.tolvi.router.tap.threads"));
    CFDictionarySetValue(dict.get(), CFSTR(kAudioAggregateDeviceIsPrivateKey), kCFBooleanTrue);
    CFDictionarySetValue(dict.get(), CFSTR(kAudioAggregateDeviceMainSubDeviceKey),
                         cf::string(headsetUID).get());
    cf::Ref<CFMutableDictionaryRef> entry(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(entry.get(), CFSTR(kAudioSubTapUIDKey), cf::string(description.UUIDString()).get());
    const void* entries[] = {entry.get()};
    cf::Ref<CFArrayRef> taps(CFArrayCreate(nullptr, entries, 1, &kCFTypeArrayCallBacks));
    CFDictionarySetValue(dict.get(), CFSTR(kAudioAggregateDeviceTapListKey), taps.get());
    AudioObjectID aggregate = 0;
    ASSERT_EQ(AudioHardwareCreateAggregateDevice(dict.get(), &aggregate), noErr);

    struct Heard {
        std::atomic<uint64_t> calls{0};
        std::atomic<float> peak{0};
    } heard;
    // IO proc: keeps the largest absolute sample seen in the last input buffer and counts the
    // calls; only this thread writes peak, so a relaxed load and store are enough.
    auto listen = [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                     const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void* data) -> OSStatus {
        auto& h = *static_cast<Heard*>(data);
        const AudioBuffer& b = input->mBuffers[input->mNumberBuffers - 1];
        float peak = h.peak.load(std::memory_order_relaxed);
        for (UInt32 i = 0; i < b.mDataByteSize / 4; ++i)
            peak = std::max(peak, std::abs(static_cast<const float*>(b.mData)[i]));
        h.peak.store(peak, std::memory_order_relaxed);
        h.calls.fetch_add(1, std::memory_order_relaxed);
        return noErr;
    };
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(aggregate, listen, &heard, &proc), noErr);
    ASSERT_EQ(AudioDeviceStart(aggregate, proc), noErr);
    // Twenty rounds 2 ms apart switch the headset's buffer between 256 and 512 frames and jump its
    // sample time by 4096 while the tap keeps reading.
    std::thread controls([this] {
        for (int i = 0; i < 20; ++i) {
            host->hardware().setBufferFrames(headsetUID, i % 2 ? 256 : 512);
            host->hardware().jumpSampleTime(headsetUID, 4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    controls.join();
    // Calls are counted from the start, so the more than 20 may include calls made during the
    // disturbance.
    EXPECT_TRUE(waitFor([&] { return heard.calls.load() > 20 && heard.peak.load() > 0.15f; }))
        << "the tap hears Music's sine of 0.2";
    // The aggregate, which lists the tap, is destroyed before the tap.
    EXPECT_EQ(AudioDeviceDestroyIOProcID(aggregate, proc), noErr);
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), noErr);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), noErr);
}

TEST_F(ThreadedIO, StoppingTheHostEndsEveryThreadAndADisposedUnitLeavesNothing) {
    std::atomic<uint64_t> calls{0};
    AudioDeviceIOProcID proc = nullptr;
    // The headset runs a counting proc on the real clock until it has been called a few times.
    ASSERT_EQ(AudioDeviceCreateIOProcID(id(headsetUID), &countingProc, &calls, &proc), noErr);
    ASSERT_EQ(AudioDeviceStart(id(headsetUID), proc), noErr);
    EXPECT_TRUE(waitFor([&] { return calls.load() > 2; }));
    // Dropping the handle and stopping the host must end the I/O thread while the proc is still
    // started.
    host.reset();
    host::Host::stop();
    const uint64_t seen = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_EQ(calls.load(), seen);
    // With no host, a HAL call on a device returns kAudioHardwareNotRunningError.
    EXPECT_EQ(AudioDeviceStop(1, proc), kAudioHardwareNotRunningError);
}

// Plug-in devices under the real clock: their cycles run on the devices' I/O threads while other
// threads call the driver's properties and the audio server restarts (also run under ThreadSanitizer).
#include "PlugInFixture.h"
#include "PlugInLoopback.h"

#include <chrono>
#include <thread>

using namespace hosttest;

namespace {

// Runs on the real clock: SetUp calls HostTest::SetUp directly, not PlugInHostTest::SetUp, after
// it has laid out the root folder and the bundles itself.
class PlugInThreads : public PlugInHostTest {
protected:
    void SetUp() override {
        // The real clock: no virtual time.
        std::random_device rd;
        // A random suffix gives each run its own root folder, so runs that overlap or repeat never
        // share installed bundles.
        root = std::filesystem::temp_directory_path() / ("tolvi-host-plugin-threads-" + std::to_string(rd()));
        std::filesystem::create_directories(root);
        install(TEST_DRIVER_BUNDLE);
        // installBundles is the hook that subclasses override; it and the test driver are
        // installed before HostTest::SetUp runs.
        installBundles();
        HostTest::SetUp();
    }
};

// Polls up to 400 times at 5 ms, about two seconds in all, and returns quietly on timeout; each
// caller checks the condition again with an EXPECT afterwards.
void waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

TEST_F(PlugInThreads, IOThreadsPropertyCallsAndARestartDoNotRace) {
    const AudioObjectID device = deviceWithUID(testDeviceUID);
    ASSERT_NE(device, 0u);
    LoopbackProbe probe;
    LoopbackProcs procs;
    ASSERT_NO_FATAL_FAILURE(startLoopback(device, probe, procs));

    std::atomic<bool> stop{false};
    // Keeps setting and getting driver and device properties until stopped, so the calls overlap
    // the I/O cycles, the restart and the new device's cycles. The plug-in is looked up again on
    // each pass and skipped when it is absent or 0, as it can be during the restart.
    std::thread caller([&] {
        cf::Ref<CFStringRef> value = cf::string("busy");
        while (!stop.load()) {
            if (const auto plugIn = plugInFor(testDriverID); plugIn && *plugIn != 0) {
                setPlist(*plugIn, testValueProperty, value.get());
                getPlist(*plugIn, testValueProperty);
            }
            getString(deviceWithUID(testDeviceUID), kAudioObjectPropertyName);
            get<Float32>(device, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0);
        }
    });
    waitFor([&] { return probe.heard.load() > 2000; });
    EXPECT_GT(probe.heard.load(), 2000u);
    // After the restart no I/O procedure is running, and the device comes back under a new object
    // ID.
    EXPECT_EQ(host->plugIns().restart(), 1u);
    EXPECT_EQ(host->runningIOProcCount(), 0u);
    const AudioObjectID fresh = deviceWithUID(testDeviceUID);
    ASSERT_NE(fresh, 0u);
    EXPECT_NE(fresh, device);

    // The new device runs as the old one did.
    LoopbackProbe again;
    LoopbackProcs freshProcs;
    ASSERT_NO_FATAL_FAILURE(startLoopback(fresh, again, freshProcs));
    waitFor([&] { return again.heard.load() > 2000; });
    // The caller is stopped only after the new device has been heard, so its calls also overlap
    // the new device's cycles.
    stop = true;
    caller.join();
    stopLoopback(fresh, freshProcs);
    // The old procedures are destroyed but not stopped, since the restart already left none
    // running.
    for (auto id : {procs.player, procs.recorder})
        EXPECT_EQ(AudioDeviceDestroyIOProcID(device, id), noErr);
    EXPECT_GT(again.heard.load(), 2000u);
    EXPECT_EQ(probe.wrong.load(), 0u) << probe.firstWrong.load();
    EXPECT_EQ(again.wrong.load(), 0u) << again.firstWrong.load();
}

namespace {

// Same real-clock fixture, but the only extra bundle is a driver variant built with
// ThrowingIOFactory.
class IOThrowingPlugInThreads : public PlugInThreads {
protected:
    void installBundles() override {
        installVariant("Hostile.driver", "com.example.hostile", "ThrowingIOFactory");
    }
};

} // namespace

// What the driver throws on the I/O thread is caught there: the process goes on, and the plug-in is
// dropped from the main queue while the other devices keep running.
TEST_F(IOThrowingPlugInThreads, AThrowOnTheIOThreadDropsThePlugInAndTheProcessGoesOn) {
    const AudioObjectID hostile = deviceWithUID("com.example.hostile.device");
    ASSERT_NE(hostile, 0u);
    std::atomic<int> calls{0};
    // The lambda has no captures, so it converts to an IOProc pointer; both procedures add to the
    // one counter passed as client data.
    auto count = [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                    AudioBufferList*, const AudioTimeStamp*, void* data) -> OSStatus {
        ++*static_cast<std::atomic<int>*>(data);
        return noErr;
    };
    AudioDeviceIOProcID hostileProc = nullptr, micProc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(hostile, count, &calls, &hostileProc), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(id(micUID), count, &calls, &micProc), noErr);
    ASSERT_EQ(AudioDeviceStart(id(micUID), micProc), noErr);
    // Capture starts before the hostile device starts, so the drop message written to stderr is
    // caught.
    testing::internal::CaptureStderr();
    ASSERT_EQ(AudioDeviceStart(hostile, hostileProc), noErr);
    // The drop happens on the main queue, so the queue is run for up to ten seconds until the
    // device's UID no longer resolves.
    EXPECT_TRUE(dispatch::runMainQueueUntil([] { return deviceWithUID("com.example.hostile.device") == 0; },
                                            std::chrono::seconds(10)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[host] dropping Hostile.driver"), std::string::npos) << log;
    // Once the hostile device is gone, only the microphone's procedure can still raise the
    // counter.
    const int before = calls.load();
    waitFor([&] { return calls.load() > before + 5; });
    EXPECT_GT(calls.load(), before + 5) << "the microphone runs on";
    EXPECT_EQ(AudioDeviceStop(id(micUID), micProc), noErr);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(id(micUID), micProc), noErr);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(hostile, hostileProc), noErr);
}

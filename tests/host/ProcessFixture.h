// A simulated Mac with a few apps of known sound, on virtual time, and helpers that read processes and
// capture taps through the HAL calls as the application does.
#pragma once

#include "HostFixture.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreFoundation/CFRef.h>
#include <host/ProcessModel.h>
#include <host/SignalGenerator.h>

#include <TapSignals.h>

#include <filesystem>
#include <unistd.h>

namespace hosttest {

inline constexpr const char* alphaID = "com.test.Alpha";         // plays 440 Hz on the speakers
inline constexpr const char* betaID = "com.test.Beta";           // plays 1000 Hz on the speakers
inline constexpr const char* callID = "com.test.Call";           // records from the microphone
inline constexpr const char* browserID = "com.test.Browser";     // plays 700 Hz from its helper, once told to
inline constexpr const char* trayID = "com.test.Tray";           // an accessory app without sound
inline constexpr const char* installedID = "com.test.Installed"; // installed, not running

inline host::SignalConfig sine(double frequency) {
    return {host::SignalConfig::Kind::Sine, frequency, 0, 0.25, 1, {}};
}

// Asks for the size first and then the data; any failure gives an empty list. The data call is
// skipped when the size is 0, and the resize keeps only what the second call actually wrote.
inline std::vector<AudioObjectID>
objectList(AudioObjectID object, AudioObjectPropertySelector selector,
           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    const auto a = address(selector, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(object, &a, 0, nullptr, &size) != noErr)
        return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (!ids.empty() && AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, ids.data()) != noErr)
        return {};
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// Passes the PID as qualifier data to the system object; 0 means the translation failed.
inline AudioObjectID processForPID(pid_t pid) {
    const auto a = address(kAudioHardwarePropertyTranslatePIDToProcessObject);
    AudioObjectID object = 0;
    UInt32 size = sizeof object;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, sizeof pid, &pid, &size, &object) != noErr)
        return 0;
    return object;
}

// What an I/O procedure on a tap's aggregate device received.
struct TapCapture {
    std::vector<float> samples; // interleaved stereo, preallocated
    std::size_t frames = 0;
    // Stays -1 until the first callback with input.
    double firstSampleTime = -1;
    UInt32 channels = 0;
};

// The tap's stream is the aggregate's last input stream: the main subdevice's own inputs come first.
inline OSStatus captureProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                            const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                            void* data) {
    auto& c = *static_cast<TapCapture*>(data);
    if (input->mNumberBuffers == 0)
        return noErr;
    // Every callback overwrites channels with the count of the stream it reads.
    const AudioBuffer& b = input->mBuffers[input->mNumberBuffers - 1];
    c.channels = b.mNumberChannels;
    const std::size_t frames = b.mDataByteSize / (sizeof(float) * b.mNumberChannels);
    if (c.firstSampleTime < 0)
        c.firstSampleTime = inputTime->mSampleTime;
    const auto* s = static_cast<const float*>(b.mData);
    // Capacity is samples.size() / 2 frames; beyond it frames are dropped. For example, with
    // 192000 frames of room, 191900 already kept and 512 arriving, 100 are copied and later calls
    // copy none.
    const std::size_t room = c.samples.size() / 2 - c.frames;
    const std::size_t n = std::min(frames, room);
    for (std::size_t i = 0; i < n * 2; ++i)
        c.samples[c.frames * 2 + i] = s[i];
    c.frames += n;
    return noErr;
}

// A tap in a private aggregate device whose I/O procedure keeps what it receives, made as the engine
// makes them.
struct OpenTap {
    AudioObjectID tap = 0;
    AudioObjectID aggregate = 0;
    AudioDeviceIOProcID proc = nullptr;
    TapCapture capture;

    // Each step returns its status on failure and leaves what it already made in the fields, where
    // close can still destroy it.
    OSStatus open(CATapDescription description, const std::string& mainSubdevice) {
        OSStatus status = AudioHardwareCreateProcessTap(&description, &tap);
        if (status != noErr)
            return status;
        cf::Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        auto set = [&](CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
            CFDictionarySetValue(d, cf::string(key).get(), value);
        };
        // A fresh UUID gives every aggregate its own UID.
        cf::Ref<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
        cf::Ref<CFStringRef> uid(CFUUIDCreateString(nullptr, uuid.get()));
        set(dict.get(), kAudioAggregateDeviceNameKey, cf::string("Tap test").get());
        set(dict.get(), kAudioAggregateDeviceUIDKey,
            cf::string("com.tolvi.router.tap." + *cf::toString(uid.get())).get());
        set(dict.get(), kAudioAggregateDeviceIsPrivateKey, kCFBooleanTrue);
        set(dict.get(), kAudioAggregateDeviceIsStackedKey, kCFBooleanFalse);
        set(dict.get(), kAudioAggregateDeviceTapAutoStartKey, kCFBooleanTrue);
        // The tap is referenced by its description's UUID, with drift compensation on.
        cf::Ref<CFMutableDictionaryRef> tapEntry(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        set(tapEntry.get(), kAudioSubTapUIDKey, cf::string(description.UUIDString()).get());
        set(tapEntry.get(), kAudioSubTapDriftCompensationKey, kCFBooleanTrue);
        cf::Ref<CFMutableArrayRef> taps(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFArrayAppendValue(taps.get(), tapEntry.get());
        set(dict.get(), kAudioAggregateDeviceTapListKey, taps.get());
        // An empty mainSubdevice makes a tap-only aggregate; otherwise its inputs come first and
        // captureProc reads the last stream.
        if (!mainSubdevice.empty()) {
            set(dict.get(), kAudioAggregateDeviceMainSubDeviceKey, cf::string(mainSubdevice).get());
            cf::Ref<CFMutableDictionaryRef> sub(CFDictionaryCreateMutable(
                nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
            set(sub.get(), kAudioSubDeviceUIDKey, cf::string(mainSubdevice).get());
            cf::Ref<CFMutableArrayRef> subs(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
            CFArrayAppendValue(subs.get(), sub.get());
            set(dict.get(), kAudioAggregateDeviceSubDeviceListKey, subs.get());
        }
        status = AudioHardwareCreateAggregateDevice(dict.get(), &aggregate);
        if (status != noErr)
            return status;
        // 48000 * 2 * 4 floats, that is 192000 stereo frames, allocated before the IOProc exists,
        // so the callback never sees an empty buffer.
        capture.samples.assign(48000 * 2 * 4, 0.0f);
        return AudioDeviceCreateIOProcID(aggregate, &captureProc, &capture, &proc);
    }
    OSStatus start() { return AudioDeviceStart(aggregate, proc); }
    OSStatus stop() { return AudioDeviceStop(aggregate, proc); }
    // In the engine's order: I/O procedure, aggregate device, tap.
    void close() {
        if (proc)
            AudioDeviceDestroyIOProcID(aggregate, proc);
        if (aggregate)
            AudioHardwareDestroyAggregateDevice(aggregate);
        if (tap)
            AudioHardwareDestroyProcessTap(tap);
        proc = nullptr;
        aggregate = tap = 0;
    }
};

class ProcessTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Virtual time is required, and recording is switched on only after the host is set up.
        ASSERT_TRUE(host->useVirtualTime());
        // Recording starts on the virtual clock, so what Call hears begins at the microphone's sample 0.
        ASSERT_TRUE(host->processes().setRecording(callID, true));
    }
    // Starts from the built-in world but replaces its app list with the six test apps.
    host::World world() override {
        host::World w = host::World::builtIn();
        w.defaultOutput = speakersUID;
        w.apps.clear();
        // The returned reference points into w.apps, and a later push_back may reallocate, so each
        // app is configured fully before the next add.
        auto add = [&](std::string id, std::string name) -> host::AppConfig& {
            host::AppConfig a;
            a.bundleID = std::move(id);
            a.name = std::move(name);
            w.apps.push_back(a);
            return w.apps.back();
        };
        auto& alpha = add(alphaID, "Alpha");
        alpha.play = sine(440);
        alpha.playDevice = speakersUID;
        alpha.playing = true;
        auto& beta = add(betaID, "Beta");
        beta.play = sine(1000);
        beta.playing = true; // through the default output, the speakers
        auto& call = add(callID, "Call");
        call.recordDevice = micUID;
        call.recording = false; // switched on in SetUp
        // Where Call's recording is written, inside the per-process scratch folder.
        call.recordPath = heardPath();
        auto& browser = add(browserID, "Browser");
        browser.helpers = {"WebContent"};
        browser.play = sine(700);
        browser.playProcess = "WebContent";
        auto& tray = add(trayID, "Tray");
        tray.policy = NSApplicationActivationPolicyAccessory;
        auto& installed = add(installedID, "Installed");
        // Its icon file lives in the scratch folder too.
        installed.running = false;
        installed.icon = iconPath();
        return w;
    }
    // One folder per test process, created on each call if missing, shared by every test in the
    // suite and removed in TearDownTestSuite after the last one.
    static std::string scratchFolder() {
        const auto dir =
            std::filesystem::temp_directory_path() / ("tolvi-process-tests-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder(), ignored);
    }
    static std::string heardPath() { return scratchFolder() + "/heard.wav"; }
    static std::string iconPath() { return scratchFolder() + "/icon.png"; }

    host::ProcessModel& processes() { return host->processes(); }
};

} // namespace hosttest

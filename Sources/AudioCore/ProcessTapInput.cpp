#include "ProcessTapInput.h"

#include "AudioDevices.h"
#include "CA.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreFoundation/CFRef.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>

namespace audiocore {
namespace {

// The largest block of the ring's input-callback side; a tap's I/O procedure does not use it.
constexpr UInt32 kMaxFrames = 8192;
// Seconds of audio the ring holds, so that a mixer pass that comes late loses nothing.
constexpr double kRingSeconds = 10.0;

// What a failing open has made so far; destroyed newest first unless the open succeeds.
class Partial {
public:
    Partial() = default;
    ~Partial() {
        cc_capture_destroy(core);
        if (aggregateID)
            AudioHardwareDestroyAggregateDevice(aggregateID);
        if (tapID)
            AudioHardwareDestroyProcessTap(tapID);
    }
    Partial(const Partial&) = delete;
    Partial& operator=(const Partial&) = delete;

    void release() {
        tapID = 0;
        aggregateID = 0;
        core = nullptr;
    }

    AudioObjectID tapID = 0;
    AudioObjectID aggregateID = 0;
    cc_capture* core = nullptr;
};

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string newUUIDString() {
    const cf::Ref<CFUUIDRef> uuid(CFUUIDCreate(kCFAllocatorDefault));
    const cf::Ref<CFStringRef> text(CFUUIDCreateString(kCFAllocatorDefault, uuid.get()));
    return upper(cf::toString(text.get()).value_or(""));
}

void set(CFMutableDictionaryRef dictionary, const char* key, CFTypeRef value) {
    const cf::Ref<CFStringRef> k = cf::string(key);
    CFDictionarySetValue(dictionary, k.get(), value);
}

void set(CFMutableDictionaryRef dictionary, const char* key, const std::string& value) {
    set(dictionary, key, cf::string(value).get());
}

cf::Ref<CFMutableDictionaryRef> newDictionary() {
    return cf::Ref<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

cf::Ref<CFArrayRef> arrayOf(CFTypeRef value) {
    const void* values[] = {value};
    return cf::Ref<CFArrayRef>(CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks));
}

// The private aggregate device that carries the tap, clocked by the default output device when its
// UID is known (otherwise the system picks the clock).
cf::Ref<CFMutableDictionaryRef> aggregateDescription(const std::string& name, const std::string& tapUUID,
                                                     const std::optional<std::string>& outputUID) {
    auto description = newDictionary();
    set(description.get(), kAudioAggregateDeviceNameKey, "TOLVI Router: " + name);
    set(description.get(), kAudioAggregateDeviceUIDKey,
        std::string(AudioDevices::tapDevicePrefix) + newUUIDString());
    set(description.get(), kAudioAggregateDeviceIsPrivateKey, kCFBooleanTrue);
    set(description.get(), kAudioAggregateDeviceIsStackedKey, kCFBooleanFalse);
    set(description.get(), kAudioAggregateDeviceTapAutoStartKey, kCFBooleanTrue);

    auto tap = newDictionary();
    set(tap.get(), kAudioSubTapUIDKey, tapUUID);
    set(tap.get(), kAudioSubTapDriftCompensationKey, kCFBooleanTrue);
    set(description.get(), kAudioAggregateDeviceTapListKey, arrayOf(tap.get()).get());

    if (outputUID) {
        set(description.get(), kAudioAggregateDeviceMainSubDeviceKey, *outputUID);
        auto subdevice = newDictionary();
        set(subdevice.get(), kAudioSubDeviceUIDKey, *outputUID);
        set(description.get(), kAudioAggregateDeviceSubDeviceListKey, arrayOf(subdevice.get()).get());
    }
    return description;
}

std::optional<std::string> defaultOutputUID() {
    const auto output = AudioDevices::defaultOutputDeviceID();
    return output ? CA::string(*output, kAudioDevicePropertyDeviceUID) : std::nullopt;
}

// 10 s of frames at the tap's rate, cut to a whole number; a rate too large to count in frames asks for
// a ring that cannot be had, which the creation refuses.
uint64_t ringCapacity(double sampleRate) {
    const double frames = std::trunc(kRingSeconds * sampleRate);
    return frames < 9.2e18 ? static_cast<uint64_t>(frames) : UINT64_MAX;
}

// The I/O procedure on the tap's aggregate device. An aggregate lists the input streams of its
// subdevices first (a headset's microphone, when the default output is a headset) and its taps' streams
// after them; ours carries one tap, so its stream is the last one, and only that one reaches the ring.
OSStatus tapStreamProc(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* input,
                       const AudioTimeStamp* inputTime, AudioBufferList* output,
                       const AudioTimeStamp* outputTime, void* ring) TOLVI_NONBLOCKING {
    if (input == nullptr || input->mNumberBuffers <= 1)
        return cc_device_ioproc(device, now, input, inputTime, output, outputTime, ring);
    const AudioBufferList tapOnly{1, {input->mBuffers[input->mNumberBuffers - 1]}};
    return cc_device_ioproc(device, now, &tapOnly, inputTime, output, outputTime, ring);
}

double aggregateRate(AudioObjectID aggregate) {
    const AudioObjectPropertyAddress address{kAudioDevicePropertyNominalSampleRate,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    if (AudioObjectGetPropertyData(aggregate, &address, 0, nullptr, &size, &rate) != noErr ||
        size != sizeof rate)
        return 0;
    return rate;
}

} // namespace

ProcessTapInput::ProcessTapInput(const std::vector<AudioObjectID>& processes,
                                 const std::vector<AudioObjectID>& excluding, bool muteOriginal,
                                 const std::string& name)
    : ProcessTapInput(open(processes, excluding, muteOriginal, name)) {}

ProcessTapInput::ProcessTapInput(Opened opened)
    : CaptureRingInput(opened.core, opened.sampleRate, opened.channels)
    , tapID_(opened.tapID)
    , aggregateID_(opened.aggregateID)
    , procID_(opened.procID) {}

ProcessTapInput::~ProcessTapInput() {
    close();
}

ProcessTapInput::Opened ProcessTapInput::open(const std::vector<AudioObjectID>& processes,
                                              const std::vector<AudioObjectID>& excluding, bool muteOriginal,
                                              const std::string& name) {
    CATapDescription description = processes.empty()
                                       ? CATapDescription::initStereoGlobalTapButExcludeProcesses(excluding)
                                       : CATapDescription::initStereoMixdownOfProcesses(processes);
    const cf::Ref<CFUUIDRef> uuid(CFUUIDCreate(kCFAllocatorDefault));
    description.setUUID(uuid.get());
    description.setName(name);
    description.setPrivate(true);
    description.setMuteBehavior(muteOriginal ? CATapMutedWhenTapped : CATapUnmuted);

    Partial made;
    const OSStatus created = AudioHardwareCreateProcessTap(&description, &made.tapID);
    if (created != noErr || made.tapID == 0) {
        if (created != noErr)
            made.tapID = 0; // nothing was made
        throw CaptureError(
            "Could not capture " + name +
                ". Allow TOLVI Router to record system audio in System Settings \u203a Privacy & "
                "Security",
            created);
    }

    const AudioObjectPropertyAddress formatAddress{kAudioTapPropertyFormat, kAudioObjectPropertyScopeGlobal,
                                                   kAudioObjectPropertyElementMain};
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    const OSStatus read = AudioObjectGetPropertyData(made.tapID, &formatAddress, 0, nullptr, &size, &format);
    if (read != noErr || !(format.mSampleRate > 0) || format.mChannelsPerFrame == 0)
        throw CaptureError("Could not read the audio format of " + name, read);

    const auto aggregate = aggregateDescription(name, upper(description.UUIDString()), defaultOutputUID());
    const OSStatus aggregated = AudioHardwareCreateAggregateDevice(aggregate.get(), &made.aggregateID);
    if (aggregated != noErr || made.aggregateID == 0) {
        if (aggregated != noErr)
            made.aggregateID = 0;
        throw CaptureError("Could not open the capture of " + name, aggregated);
    }

    made.core = cc_capture_create(format.mChannelsPerFrame, kMaxFrames, ringCapacity(format.mSampleRate));
    if (!made.core)
        throw CaptureError("Not enough memory for the capture buffers");

    AudioDeviceIOProcID procID = nullptr;
    const OSStatus proc = AudioDeviceCreateIOProcID(made.aggregateID, tapStreamProc, made.core, &procID);
    if (proc != noErr || procID == nullptr)
        throw CaptureError("Could not read the capture of " + name, proc);

    const double rate = aggregateRate(made.aggregateID);
    Opened opened{made.tapID,
                  made.aggregateID,
                  procID,
                  made.core,
                  rate > 0 ? rate : format.mSampleRate,
                  static_cast<int>(format.mChannelsPerFrame)};
    made.release();
    return opened;
}

void ProcessTapInput::start() {
    if (!procID_)
        throw CaptureError("The capture was closed");
    const OSStatus status = AudioDeviceStart(aggregateID_, procID_);
    if (status != noErr)
        throw CaptureError("Could not start the capture", status);
}

void ProcessTapInput::close() {
    // Any of these returning success means the I/O procedure will not run again.
    bool quiet = procID_ == nullptr;
    if (procID_) {
        quiet = AudioDeviceStop(aggregateID_, procID_) == noErr;
        quiet = AudioDeviceDestroyIOProcID(aggregateID_, procID_) == noErr || quiet;
        procID_ = nullptr;
    }
    if (aggregateID_) {
        quiet = AudioHardwareDestroyAggregateDevice(aggregateID_) == noErr || quiet;
        aggregateID_ = 0;
    }
    if (tapID_) {
        AudioHardwareDestroyProcessTap(tapID_);
        tapID_ = 0;
    }
    // Should every call have failed, the procedure may still write into the ring: leaking it is the
    // only safe choice.
    releaseRing(quiet);
}

} // namespace audiocore

#include "InputCapture.h"

#include <cmath>
#include <cstdint>

namespace audiocore {
namespace {

// Frames after which the input callback drops a block instead of rendering it.
constexpr UInt32 kMaxFrames = 8192;
// Seconds of audio the ring holds, so that a mixer pass that comes late loses nothing.
constexpr double kRingSeconds = 10.0;

// Disposes a half-configured unit (and then frees its ring) when an open step throws.
class OpenGuard {
public:
    explicit OpenGuard(AudioUnit unit)
        : unit_(unit) {}
    ~OpenGuard() {
        if (unit_)
            AudioComponentInstanceDispose(unit_);
        // The unit is gone first, so its callback can no longer reach the ring.
        cc_capture_destroy(core_);
    }
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;

    void adoptRing(cc_capture* core) { core_ = core; }
    void release() {
        unit_ = nullptr;
        core_ = nullptr;
    }

private:
    AudioUnit unit_;
    cc_capture* core_ = nullptr;
};

template <typename T>
void setProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                 const T& value, const std::string& message) {
    const OSStatus status = AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value);
    if (status != noErr)
        throw CaptureError(message, status);
}

// 10 s of frames, rounded half away from zero; a rate too large to count in frames asks for a ring
// that cannot be had, which the creation refuses.
uint64_t ringCapacity(double sampleRate) {
    const double frames = std::round(kRingSeconds * sampleRate);
    return frames < 9.2e18 ? static_cast<uint64_t>(frames) : UINT64_MAX;
}

AudioStreamBasicDescription clientFormat(double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

} // namespace

InputCapture::InputCapture(const AudioInputDevice& device)
    : InputCapture(device, open(device)) {}

InputCapture::InputCapture(const AudioInputDevice& device, Opened opened)
    : device_(device)
    , sampleRate_(opened.sampleRate)
    , channels_(opened.channels)
    , unit_(opened.unit)
    , core_(opened.core) {}

InputCapture::~InputCapture() {
    close();
}

InputCapture::Opened InputCapture::open(const AudioInputDevice& device) {
    const std::string& name = device.name;
    const AudioComponentDescription description{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    if (!component)
        throw CaptureError("The macOS audio input unit is not available");

    AudioUnit unit = nullptr;
    const OSStatus created = AudioComponentInstanceNew(component, &unit);
    if (created != noErr)
        throw CaptureError("Could not create the input unit", created);
    if (!unit)
        throw CaptureError("Could not create the input unit");
    OpenGuard guard(unit);

    setProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, UInt32{1},
                "Could not enable input");
    setProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, UInt32{0},
                "Could not disable output");
    setProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, device.id,
                "Could not open " + name);

    // The device side of the input element: the hardware's own rate and channel count.
    AudioStreamBasicDescription hardware{};
    UInt32 size = sizeof hardware;
    const OSStatus read = AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                               1, &hardware, &size);
    if (read != noErr)
        throw CaptureError("Could not read the format of " + name, read);
    if (!(hardware.mSampleRate > 0) || hardware.mChannelsPerFrame == 0)
        throw CaptureError(name + " reports no input format");

    setProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1,
                clientFormat(hardware.mSampleRate, hardware.mChannelsPerFrame),
                "Could not set the capture format");
    setProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, kMaxFrames,
                "Could not size the capture buffers");

    cc_capture* core =
        cc_capture_create(hardware.mChannelsPerFrame, kMaxFrames, ringCapacity(hardware.mSampleRate));
    if (!core)
        throw CaptureError("Not enough memory for the capture buffers");
    guard.adoptRing(core);
    cc_capture_set_unit(core, unit);

    setProperty(unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                AURenderCallbackStruct{cc_input_proc, core}, "Could not install the capture callback");
    const OSStatus initialized = AudioUnitInitialize(unit);
    if (initialized != noErr)
        throw CaptureError("Could not start " + name, initialized);

    guard.release();
    return {unit, core, hardware.mSampleRate, static_cast<int>(hardware.mChannelsPerFrame)};
}

void InputCapture::start() {
    if (!unit_)
        throw CaptureError("The capture was closed");
    const OSStatus status = AudioOutputUnitStart(unit_);
    if (status != noErr)
        throw CaptureError("Could not start recording from " + device_.name, status);
}

int InputCapture::read(float* into, int maxFrames) {
    if (!core_ || !into || maxFrames <= 0)
        return 0;
    return static_cast<int>(cc_ring_read(core_, into, static_cast<uint64_t>(maxFrames)));
}

void InputCapture::close() {
    bool quiet = true;
    if (unit_) {
        const OSStatus stopped = AudioOutputUnitStop(unit_);
        AudioUnitUninitialize(unit_);
        const OSStatus disposed = AudioComponentInstanceDispose(unit_);
        // Either call returning success means the input callback will not run again. Should both
        // fail, the unit may still call into the ring: leaking it is the only safe choice.
        quiet = stopped == noErr || disposed == noErr;
        unit_ = nullptr;
    }
    if (core_) {
        if (quiet)
            cc_capture_destroy(core_);
        core_ = nullptr;
    }
}

} // namespace audiocore

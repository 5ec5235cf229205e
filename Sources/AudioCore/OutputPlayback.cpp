#include "OutputPlayback.h"

#include <cmath>

namespace audiocore {
namespace {

// Seconds of audio the ring holds: room for the mixer's 40 ms target and any pass that comes late.
constexpr double kRingSeconds = 2.0;

// Disposes a half-configured unit (and then frees its ring) when an open step throws.
class OpenGuard {
public:
    explicit OpenGuard(AudioUnit unit)
        : unit_(unit) {}
    ~OpenGuard() {
        if (unit_)
            AudioComponentInstanceDispose(unit_);
        // The unit is gone first, so its render callback can no longer reach the ring.
        cc_playback_destroy(core_);
    }
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;

    void adoptRing(cc_playback* core) { core_ = core; }
    void release() {
        unit_ = nullptr;
        core_ = nullptr;
    }

private:
    AudioUnit unit_;
    cc_playback* core_ = nullptr;
};

template <typename T>
void setProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                 const T& value, const std::string& message) {
    const OSStatus status = AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value);
    if (status != noErr)
        throw CaptureError(message, status);
}

// 2 s of frames, rounded half away from zero; a rate too large to count in frames asks for a ring that
// cannot be had, which the creation refuses.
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

OutputPlayback::OutputPlayback(const AudioOutputDevice& device)
    : OutputPlayback(device, open(device)) {}

OutputPlayback::OutputPlayback(const AudioOutputDevice& device, Opened opened)
    : device_(device)
    , sampleRate_(opened.sampleRate)
    , channels_(opened.channels)
    , unit_(opened.unit)
    , core_(opened.core) {}

OutputPlayback::~OutputPlayback() {
    close();
}

OutputPlayback::Opened OutputPlayback::open(const AudioOutputDevice& device) {
    const std::string& name = device.name;
    const AudioComponentDescription description{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    if (!component)
        throw CaptureError("The macOS audio output unit is not available");

    AudioUnit unit = nullptr;
    const OSStatus created = AudioComponentInstanceNew(component, &unit);
    if (created != noErr)
        throw CaptureError("Could not create the output unit", created);
    if (!unit)
        throw CaptureError("Could not create the output unit");
    OpenGuard guard(unit);

    setProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, UInt32{1},
                "Could not enable output");
    setProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, UInt32{0},
                "Could not disable input");
    setProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, device.id,
                "Could not open " + name);

    // The device side of the output element: the hardware's own rate and channel count.
    AudioStreamBasicDescription hardware{};
    UInt32 size = sizeof hardware;
    const OSStatus read = AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                               0, &hardware, &size);
    if (read != noErr)
        throw CaptureError("Could not read the format of " + name, read);
    if (!(hardware.mSampleRate > 0) || hardware.mChannelsPerFrame == 0)
        throw CaptureError(name + " reports no output format");

    setProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                clientFormat(hardware.mSampleRate, hardware.mChannelsPerFrame),
                "Could not set the playback format");

    cc_playback* core = cc_playback_create(hardware.mChannelsPerFrame, ringCapacity(hardware.mSampleRate));
    if (!core)
        throw CaptureError("Not enough memory for the playback buffers");
    guard.adoptRing(core);

    setProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                AURenderCallbackStruct{cc_output_proc, core}, "Could not install the playback callback");
    const OSStatus initialized = AudioUnitInitialize(unit);
    if (initialized != noErr)
        throw CaptureError("Could not start " + name, initialized);

    guard.release();
    return {unit, core, hardware.mSampleRate, static_cast<int>(hardware.mChannelsPerFrame)};
}

void OutputPlayback::start() {
    if (!unit_)
        throw CaptureError("The playback was closed");
    const OSStatus status = AudioOutputUnitStart(unit_);
    if (status != noErr)
        throw CaptureError("Could not start playing to " + device_.name, status);
}

int OutputPlayback::write(const float* samples, int frames) {
    if (!core_ || !samples || frames <= 0)
        return 0;
    return static_cast<int>(cc_playback_write(core_, samples, static_cast<uint64_t>(frames)));
}

int64_t OutputPlayback::queuedFrames() const {
    return core_ ? static_cast<int64_t>(cc_playback_fill(core_)) : 0;
}

uint64_t OutputPlayback::underruns() const {
    return core_ ? cc_playback_underruns(core_) : 0;
}

void OutputPlayback::close() {
    bool quiet = true;
    if (unit_) {
        const OSStatus stopped = AudioOutputUnitStop(unit_);
        AudioUnitUninitialize(unit_);
        const OSStatus disposed = AudioComponentInstanceDispose(unit_);
        // Either call returning success means the render callback will not run again. Should both
        // fail, the unit may still pull from the ring: leaking it is the only safe choice.
        quiet = stopped == noErr || disposed == noErr;
        unit_ = nullptr;
    }
    if (core_) {
        if (quiet)
            cc_playback_destroy(core_);
        core_ = nullptr;
    }
}

} // namespace audiocore

#include "InputCapture.h"

#include "HalUnit.h"

namespace audiocore {
namespace {

// Frames after which the input callback drops a block instead of rendering it.
constexpr UInt32 kMaxFrames = 8192;
// Seconds of audio the ring holds, so that a mixer pass that comes late loses nothing.
constexpr double kRingSeconds = 10.0;

// The device's input side, which the input callback renders into the ring.
const HalUnit::Side kInputSide{
    kAudioUnitScope_Input, 1, "capture", kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global,
    cc_input_proc};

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
    return HalUnit::open<cc_capture, cc_capture_destroy>(
        kInputSide, device.id, device.name, [](AudioUnit unit, const AudioStreamBasicDescription& hardware) {
            HalUnit::set(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                         kMaxFrames, "Could not size the capture buffers");
            cc_capture* core = cc_capture_create(hardware.mChannelsPerFrame, kMaxFrames,
                                                 HalUnit::ringFrames(kRingSeconds, hardware.mSampleRate));
            if (core)
                cc_capture_set_unit(core, unit);
            return core;
        });
}

void InputCapture::start() {
    if (!unit_)
        throw CaptureError("The capture was closed");
    const OSStatus status = AudioOutputUnitStart(unit_);
    if (status != noErr)
        throw CaptureError("Could not start recording from " + device_.name, status);
}

int64_t InputCapture::waitingFrames() const {
    return core_ ? static_cast<int64_t>(cc_ring_queued(core_)) : 0;
}

int InputCapture::read(float* into, int maxFrames) {
    if (!core_ || !into || maxFrames <= 0)
        return 0;
    return static_cast<int>(cc_ring_read(core_, into, static_cast<uint64_t>(maxFrames)));
}

void InputCapture::close() {
    // Should the unit fail to stop, its callback may still write into the ring: leaking the ring is
    // then the only safe choice.
    const bool quiet = !unit_ || HalUnit::dispose(unit_);
    unit_ = nullptr;
    if (core_ && quiet)
        cc_capture_destroy(core_);
    core_ = nullptr;
}

} // namespace audiocore

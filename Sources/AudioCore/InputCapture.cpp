#include "InputCapture.h"

#include "HalUnit.h"

namespace audiocore {
namespace {

// Frames after which the input callback drops a block instead of rendering it.
constexpr UInt32 kMaxFrames = 8192;
// Seconds of audio the ring holds, so that a mixer pass that comes late loses nothing.
constexpr double kRingSeconds = 10.0;

using OpenGuard = HalUnit::OpenGuard<cc_capture, cc_capture_destroy>;

} // namespace

InputCapture::InputCapture(const AudioInputDevice& device)
    : InputCapture(device, open(device)) {}

InputCapture::InputCapture(const AudioInputDevice& device, Opened opened)
    : CaptureRingInput(opened.core, opened.sampleRate, opened.channels)
    , device_(device)
    , unit_(opened.unit) {}

InputCapture::~InputCapture() {
    close();
}

InputCapture::Opened InputCapture::open(const AudioInputDevice& device) {
    const std::string& name = device.name;
    AudioUnit unit =
        HalUnit::create("The macOS audio input unit is not available", "Could not create the input unit");
    OpenGuard guard(unit);

    HalUnit::set(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, UInt32{1},
                 "Could not enable input");
    HalUnit::set(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, UInt32{0},
                 "Could not disable output");
    HalUnit::set(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, device.id,
                 "Could not open " + name);
    // The device side of the input element: the hardware's own rate and channel count.
    const AudioStreamBasicDescription hardware =
        HalUnit::deviceFormat(unit, kAudioUnitScope_Input, 1, name, name + " reports no input format");
    HalUnit::set(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1,
                 HalUnit::clientFormat(hardware.mSampleRate, hardware.mChannelsPerFrame),
                 "Could not set the capture format");
    HalUnit::set(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, kMaxFrames,
                 "Could not size the capture buffers");

    cc_capture* core = cc_capture_create(hardware.mChannelsPerFrame, kMaxFrames,
                                         HalUnit::ringFrames(kRingSeconds, hardware.mSampleRate));
    if (!core)
        throw CaptureError("Not enough memory for the capture buffers");
    guard.adoptRing(core);
    cc_capture_set_unit(core, unit);

    HalUnit::set(unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                 AURenderCallbackStruct{cc_input_proc, core}, "Could not install the capture callback");
    HalUnit::initialize(unit, name);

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

void InputCapture::close() {
    // Should the unit fail to stop, its callback may still write into the ring: leaking the ring is
    // then the only safe choice.
    const bool quiet = !unit_ || HalUnit::dispose(unit_);
    unit_ = nullptr;
    releaseRing(quiet);
}

} // namespace audiocore

/*
 * Helpers that take a HAL output unit through its life. create finds and instantiates it, and
 * configure enables one element, points the unit at the device and matches the client format to
 * the hardware's. initialize starts the unit and dispose tears it down. Failures become
 * CaptureError with the caller's text and, where a call returned one, its OSStatus.
 */
#include "HalUnit.h"

#include <cmath>

namespace audiocore::HalUnit {

AudioUnit create(const std::string& unavailable, const std::string& cannotCreate) {
    const AudioComponentDescription description{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    // No matching component is thrown without a status, since no call returned one.
    if (!component)
        throw CaptureError(unavailable);
    AudioUnit unit = nullptr;
    const OSStatus created = AudioComponentInstanceNew(component, &unit);
    if (created != noErr)
        throw CaptureError(cannotCreate, created);
    // A noErr result with no instance still counts as a failure, so callers never receive a null
    // unit.
    if (!unit)
        throw CaptureError(cannotCreate);
    return unit;
}

AudioStreamBasicDescription deviceFormat(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element,
                                         const std::string& name, const std::string& noFormat) {
    AudioStreamBasicDescription hardware{};
    UInt32 size = sizeof hardware;
    const OSStatus read =
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, element, &hardware, &size);
    if (read != noErr)
        throw CaptureError("Could not read the format of " + name, read);
    // The negated comparison rejects a zero, negative or NaN rate; zero channels is rejected as
    // well.
    if (!(hardware.mSampleRate > 0) || hardware.mChannelsPerFrame == 0)
        throw CaptureError(noFormat);
    return hardware;
}

AudioStreamBasicDescription configure(AudioUnit unit, const Side& side, AudioObjectID device,
                                      const std::string& name) {
    // The unit's element 1 is the device's input and element 0 its output; each element's client side
    // is the other scope.
    const bool input = side.scope == kAudioUnitScope_Input;
    // For input, element 1 is enabled on the Input scope and element 0 disabled on the Output
    // scope. The hardware format is read from Input/1 and the client format is set on Output/1.
    // Output mirrors this with element 0.
    const AudioUnitScope client = input ? kAudioUnitScope_Output : kAudioUnitScope_Input;
    const std::string direction = input ? "input" : "output";
    set(unit, kAudioOutputUnitProperty_EnableIO, side.scope, side.element, UInt32{1},
        "Could not enable " + direction);
    set(unit, kAudioOutputUnitProperty_EnableIO, client, input ? 0 : 1, UInt32{0},
        std::string("Could not disable ") + (input ? "output" : "input"));
    set(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, device,
        "Could not open " + name);
    // The device side of the element: the hardware's own rate and channel count.
    const AudioStreamBasicDescription hardware =
        deviceFormat(unit, side.scope, side.element, name, name + " reports no " + direction + " format");
    set(unit, kAudioUnitProperty_StreamFormat, client, side.element,
        clientFormat(hardware.mSampleRate, hardware.mChannelsPerFrame),
        "Could not set the " + std::string(side.stream) + " format");
    return hardware;
}

AudioStreamBasicDescription clientFormat(double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    // Because the format is non-interleaved, each channel has its own buffer. A frame there is one
    // 4-byte float, so the byte counts stay 4 whatever the channel count.
    format.mFormatFlags =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

uint64_t ringFrames(double seconds, double sampleRate) {
    // For example, 10 s at 48000 Hz gives 480000 frames. A product at or above 9.2e18, or a NaN,
    // fails the comparison and yields UINT64_MAX instead of an out-of-range conversion.
    const double frames = std::round(seconds * sampleRate);
    return frames < 9.2e18 ? static_cast<uint64_t>(frames) : UINT64_MAX;
}

void initialize(AudioUnit unit, const std::string& name) {
    const OSStatus initialized = AudioUnitInitialize(unit);
    if (initialized != noErr)
        throw CaptureError("Could not start " + name, initialized);
}

bool dispose(AudioUnit unit) {
    const OSStatus stopped = AudioOutputUnitStop(unit);
    // This status is not looked at; only the stop and the dispose decide the result.
    AudioUnitUninitialize(unit);
    const OSStatus disposed = AudioComponentInstanceDispose(unit);
    return stopped == noErr || disposed == noErr;
}

} // namespace audiocore::HalUnit

#include "HalUnit.h"

#include <cmath>

namespace audiocore::HalUnit {

AudioUnit create(const std::string& unavailable, const std::string& cannotCreate) {
    const AudioComponentDescription description{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    if (!component)
        throw CaptureError(unavailable);
    AudioUnit unit = nullptr;
    const OSStatus created = AudioComponentInstanceNew(component, &unit);
    if (created != noErr)
        throw CaptureError(cannotCreate, created);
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
    if (!(hardware.mSampleRate > 0) || hardware.mChannelsPerFrame == 0)
        throw CaptureError(noFormat);
    return hardware;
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

uint64_t ringFrames(double seconds, double sampleRate) {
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
    AudioUnitUninitialize(unit);
    const OSStatus disposed = AudioComponentInstanceDispose(unit);
    return stopped == noErr || disposed == noErr;
}

} // namespace audiocore::HalUnit

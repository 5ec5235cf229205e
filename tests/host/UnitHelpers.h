// Opens the HAL output unit the way the engine does, step by step through the stand-in calls.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/CoreAudio.h>

#include <gtest/gtest.h>

namespace hosttest {

// Client-side format: 32-bit float, packed and non-interleaved, so each channel has its own buffer
// and the 4 bytes per frame cover one channel; e.g. 2 channels at 48000 Hz give two buffers of one
// float per frame.
inline AudioStreamBasicDescription clientFormat(double rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// The first HAL output component found; nullptr when there is none or creating an instance fails.
inline AudioUnit newHALUnit() {
    AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent c = AudioComponentFindNext(nullptr, &d);
    AudioUnit unit = nullptr;
    if (c == nullptr || AudioComponentInstanceNew(c, &unit) != noErr)
        return nullptr;
    return unit;
}

template <typename T>
OSStatus setUnit(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                 const T& value) {
    // sizeof value passes the size of T, so setUnit<UInt32> fixes a 4-byte property whatever type
    // the argument had.
    return AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value);
}

// An input unit on `device` with the client format read from the device side; not initialized.
inline AudioUnit configureInputUnit(AudioObjectID device, AURenderCallback callback, void* context,
                                    AudioStreamBasicDescription* deviceFormat, UInt32 maxFrames = 8192) {
    AudioUnit unit = newHALUnit();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void and this one returns the unit.
    EXPECT_NE(unit, nullptr);
    // Input on element 1 is turned on and output on element 0 off, so the unit only records.
    EXPECT_EQ(setUnit<UInt32>(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, 1), noErr);
    EXPECT_EQ(setUnit<UInt32>(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, 0), noErr);
    EXPECT_EQ(setUnit(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, device),
              noErr);
    // The device is set first, so the input scope of element 1 reports that device's format.
    UInt32 size = sizeof *deviceFormat;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1,
                                   deviceFormat, &size),
              noErr);
    // The client side keeps the device's rate and channel count but takes the float
    // non-interleaved layout.
    EXPECT_EQ(setUnit(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1,
                      clientFormat(deviceFormat->mSampleRate, deviceFormat->mChannelsPerFrame)),
              noErr);
    EXPECT_EQ(setUnit(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames),
              noErr);
    EXPECT_EQ(setUnit(unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                      AURenderCallbackStruct{callback, context}),
              noErr);
    return unit;
}

} // namespace hosttest

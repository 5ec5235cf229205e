// The AudioToolbox stand-in: the HAL output unit. Found as component 'auou'/'ahal'/'appl', it moves audio
// between one device of the HAL and the client's callbacks: element 1 carries the device's input to the
// client (input callback plus AudioUnitRender), element 0 carries the client's output (render callback)
// to the device. The device side uses the device's interleaved float format, the client side a 32-bit
// float format of its choice (non-interleaved by default); the unit converts between them.
#pragma once

#include <AudioToolbox/AUComponent.h>
#include <CoreAudio/CoreAudioTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueAudioComponent* AudioComponent;

typedef struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
} AudioComponentDescription;

enum {
    kAudioUnitType_Output = 'auou',
    kAudioUnitSubType_HALOutput = 'ahal',
    kAudioUnitManufacturer_Apple = 'appl',
};

// Scopes of unit properties.
enum {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// Unit properties.
enum {
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioOutputUnitProperty_CurrentDevice = 2000,
    kAudioOutputUnitProperty_IsRunning = 2001,
    kAudioOutputUnitProperty_EnableIO = 2003,
    kAudioOutputUnitProperty_SetInputCallback = 2005,
    kAudioOutputUnitProperty_HasIO = 2006,
};

// Render action flags.
enum {
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

// Status codes of units.
enum {
    kAudio_ParamError = -50,
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioOutputUnitErr_InvalidDevice = -10851,
};

// The next component after inComponent (null: the first) that matches the description; zero fields
// match anything. Null when there is none.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
// Stops and uninitializes the unit first. Once it returns, no callback of the unit runs.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);

OSStatus AudioOutputUnitStart(AudioUnit ci);
// Once it returns, the unit's callbacks are not running and will not be called until the next start.
OSStatus AudioOutputUnitStop(AudioUnit ci);

#ifdef __cplusplus
}

#include <cstddef>

namespace audiotoolbox {

// Units that exist (made and not yet disposed) and units that run, in this process.
std::size_t liveUnitCount();
std::size_t runningUnitCount();

} // namespace audiotoolbox
#endif

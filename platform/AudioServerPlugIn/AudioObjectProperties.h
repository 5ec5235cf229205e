// Classes, selectors and value types of the objects a driver plug-in publishes (plug-in, device,
// stream, controls) that <CoreAudio/AudioHardware.h> does not declare yet. Values are the platform's.
#pragma once

#include <CoreAudio/AudioHardware.h>

// A range of values, such as sample rates or decibels.
typedef struct AudioValueRange {
    // The bounds are inclusive; a single sample rate is written as a range whose minimum equals
    // its maximum, such as 48000 to 48000.
    Float64 mMinimum;
    Float64 mMaximum;
} AudioValueRange;

// A stream format with the range of sample rates it supports.
typedef struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
} AudioStreamRangedDescription;

// Class IDs come in base and derived pairs: a volume control is a level control and a mute control
// is a boolean control, and kAudioObjectPropertyBaseClass reports the base.
enum : AudioClassID {
    kAudioControlClassID = 'actl',
    kAudioLevelControlClassID = 'levl',
    kAudioVolumeControlClassID = 'vlme',
    kAudioBooleanControlClassID = 'togl',
    kAudioMuteControlClassID = 'mute',
};

enum : AudioObjectPropertySelector {
    kAudioObjectPropertyBaseClass = 'bcls',
    kAudioObjectPropertyModelName = 'lmod',
    kAudioObjectPropertySerialNumber = 'snum',
    kAudioObjectPropertyFirmwareVersion = 'fwvn',
    kAudioObjectPropertyControlList = 'ctrl',
    // Lists the custom properties an object has as AudioServerPlugInCustomPropertyInfo records, so
    // clients learn each one's data type.
    kAudioObjectPropertyCustomPropertyInfoList = 'cust',

    kAudioPlugInPropertyBundleID = 'piid',
    kAudioPlugInPropertyDeviceList = 'dev#',
    kAudioPlugInPropertyTranslateUIDToDevice = 'uidd',
    kAudioPlugInPropertyResourceBundle = 'rsrc',

    kAudioDevicePropertyConfigurationApplication = 'capp',
    kAudioDevicePropertyRelatedDevices = 'akin',
    kAudioDevicePropertyClockDomain = 'clkd',
    kAudioDevicePropertyClockIsStable = 'cstb',
    kAudioDevicePropertyClockAlgorithm = 'clok',
    kAudioDevicePropertyDeviceCanBeDefaultDevice = 'dflt',
    kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = 'sflt',
    kAudioDevicePropertyLatency = 'ltnc',
    kAudioDevicePropertyStreams = 'stm#',
    kAudioDevicePropertySafetyOffset = 'saft',
    kAudioDevicePropertyAvailableNominalSampleRates = 'nsr#',
    kAudioDevicePropertyIsHidden = 'hidn',
    kAudioDevicePropertyZeroTimeStampPeriod = 'ring',

    kAudioStreamPropertyIsActive = 'sact',
    kAudioStreamPropertyDirection = 'sdir',
    kAudioStreamPropertyTerminalType = 'term',
    kAudioStreamPropertyStartingChannel = 'schn',
    // Shares its value with kAudioDevicePropertyLatency; the object addressed, device or stream,
    // decides which one a request means.
    kAudioStreamPropertyLatency = 'ltnc',
    kAudioStreamPropertyVirtualFormat = 'sfmt',
    kAudioStreamPropertyAvailableVirtualFormats = 'sfma',
    kAudioStreamPropertyPhysicalFormat = 'pft ',
    kAudioStreamPropertyAvailablePhysicalFormats = 'pfta',

    // Scope and element tell which part of a device a control acts on, such as the output scope of
    // the main element.
    kAudioControlPropertyScope = 'cscp',
    kAudioControlPropertyElement = 'celm',
    kAudioLevelControlPropertyScalarValue = 'lcsv',
    kAudioLevelControlPropertyDecibelValue = 'lcdv',
    kAudioLevelControlPropertyDecibelRange = 'lcdr',
    // The two conversion selectors take a value and return it converted, without changing the
    // control's setting.
    kAudioLevelControlPropertyConvertScalarToDecibels = 'lcsd',
    kAudioLevelControlPropertyConvertDecibelsToScalar = 'lcds',
    kAudioBooleanControlPropertyValue = 'bcvl',
};

// These are the values of kAudioDevicePropertyClockAlgorithm, which tell the server how to smooth
// the device's zero time stamps; the driver's devices use the simple IIR filter.
enum : UInt32 {
    kAudioDeviceClockAlgorithmRaw = 'raww',
    kAudioDeviceClockAlgorithmSimpleIIR = 'iirf',
    kAudioDeviceClockAlgorithmTwelvePtMovingWindowAverage = 'mavg',
};

// The audio devices of the Mac as plain values, the system's default devices, and the two settings the
// engine changes on devices. Stateless: every call reads the HAL afresh, on any thread. Nothing here
// fails loudly: unreadable lists are empty, unreadable defaults absent, failed setters false.
#pragma once

#include "AudioInputDevice.h"
#include "AudioOutputDevice.h"

#include <CoreAudio/AudioHardware.h>

#include <optional>
#include <string_view>
#include <vector>

namespace audiocore::AudioDevices {

// UID of the driver's main device; the user's virtual devices have this followed by "." and a UUID.
inline constexpr std::string_view bridgeUID = "com.tolvi.audiobridge.device";
// UID prefix of this application's private tap aggregate devices, which the lists leave out.
inline constexpr std::string_view tapDevicePrefix = "com.tolvi.router.tap.";

// Devices with input (output) channels, in the HAL's order; empty when the device list cannot be read.
std::vector<AudioInputDevice> inputDevices();
std::vector<AudioOutputDevice> outputDevices();

// Object IDs of every device, in the HAL's order; empty when the list cannot be read.
std::vector<AudioObjectID> allDeviceIDs();

// The system's default devices; absent when the read fails or names no device.
std::optional<AudioObjectID> defaultInputDeviceID();
std::optional<AudioObjectID> defaultOutputDeviceID();

// True when the system accepted the device as its default input.
bool setDefaultInputDevice(AudioObjectID device);

// Sets the output volume on the master element and both channel elements, wherever the device has a
// settable volume; true when at least one element took it.
bool setOutputVolume(AudioObjectID device, Float32 volume);

} // namespace audiocore::AudioDevices

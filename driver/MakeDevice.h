// The one factory of driver devices: the main device and every extra device share the same model,
// streams, controls and loopback; only the UID, the name and the system-sound flag differ.
#pragma once

#include "NamedDevice.h"

#include <aspl/Context.h>

#include <memory>
#include <string>

namespace tolvi_bridge {

inline constexpr const char* manufacturer = "TOLVI INC";
inline constexpr const char* modelUID = "com.tolvi.audiobridge";
inline constexpr UInt32 sampleRate = 48000;
inline constexpr UInt32 channelCount = 2;

// Builds one complete device (parameters, output stream with volume and mute, input stream, one
// LoopbackHandler as control and I/O handler). The caller adds it to the plug-in.
std::shared_ptr<NamedDevice> makeDevice(std::shared_ptr<aspl::Context> context, const std::string& uid,
                                        const std::string& name, bool canBeDefaultForSystemSounds);

} // namespace tolvi_bridge

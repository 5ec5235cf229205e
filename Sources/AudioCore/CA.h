// Two readers of HAL properties that several parts of the engine share.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <optional>
#include <string>

namespace audiocore::CA {

// The string property at (selector, global scope, main element) of an object; absent when the read
// fails or yields no string.
std::optional<std::string> string(AudioObjectID object, AudioObjectPropertySelector selector);

// The display name of a device's transport: "USB", "Built-in", "Bluetooth" …; "Other" for a code
// without a name or when the transport cannot be read.
std::string transportName(AudioObjectID device);

} // namespace audiocore::CA

// The processes that the audio system knows, read afresh on every call. Stateless; called on the main
// thread by the routing model and on the mixer thread by the engine. Never fails: unreadable data
// gives an empty list, "" or an absent value.
#pragma once

#include "AudioProcess.h"

#include <CoreAudio/AudioHardware.h>

#include <optional>
#include <vector>

namespace audiocore::AudioProcesses {

// Every process with a readable PID above 0, in the HAL's order; empty when the list cannot be read.
std::vector<AudioProcess> list();

// The process object of a process ID; absent when the HAL cannot translate it.
std::optional<AudioObjectID> object(int32_t pid);

} // namespace audiocore::AudioProcesses

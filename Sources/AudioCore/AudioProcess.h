// One process that the audio system knows: whether it plays or records sound now and which input
// devices it records from. A plain value, equal to another only when all fields are equal.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace audiocore {

struct AudioProcess {
    AudioObjectID id = 0;                    // HAL process object ID
    int32_t pid = 0;                         // process ID, above 0 in a listed process
    std::string bundleID;                    // "" when the process has none or it cannot be read
    bool isPlaying = false;                  // runs audio output now
    bool isRecording = false;                // runs audio input now
    std::vector<AudioObjectID> inputDevices; // devices it takes input from

    friend bool operator==(const AudioProcess&, const AudioProcess&) = default;
};

} // namespace audiocore

template <>
struct std::hash<audiocore::AudioProcess> {
    std::size_t operator()(const audiocore::AudioProcess& process) const noexcept;
};

// An input device as the device list shows it: a plain value, equal to another only when all six
// fields are equal.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstddef>
#include <functional>
#include <string>

namespace audiocore {

struct AudioInputDevice {
    AudioObjectID id = 0;  // HAL object ID
    std::string uid;       // persistent device UID
    std::string name;      // display name
    int inputChannels = 0; // total channels of the input streams, at least 1 when listed
    double sampleRate = 0; // nominal rate, 0 when it cannot be read
    std::string transport; // transport display name, "Other" when unknown

    // The driver's main device.
    bool isOurBridge() const;
    // The driver's main device or one of the virtual devices the user made.
    bool isTolviVirtual() const;
    // "2 ch · 48 kHz · USB", "1 ch · 44.1 kHz · Built-in".
    std::string summary() const;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

} // namespace audiocore

template <>
struct std::hash<audiocore::AudioInputDevice> {
    std::size_t operator()(const audiocore::AudioInputDevice& device) const noexcept;
};

// An output device as the device list shows it: a plain value, equal to another only when all six
// fields are equal.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstddef>
#include <functional>
#include <string>

namespace audiocore {

struct AudioOutputDevice {
    AudioObjectID id = 0;   // HAL object ID
    std::string uid;        // persistent device UID
    std::string name;       // display name
    int outputChannels = 0; // total channels of the output streams, at least 1 when listed
    double sampleRate = 0;  // nominal rate, 0 when it cannot be read
    std::string transport;  // transport display name, "Other" when unknown

    // The driver's main device.
    bool isOurBridge() const;
    // The driver's main device or one of the virtual devices the user made; playing to one of these
    // needs its output volume set to full first, since the driver applies it to what it loops back.
    bool isTolviVirtual() const;

    friend bool operator==(const AudioOutputDevice&, const AudioOutputDevice&) = default;
};

} // namespace audiocore

template <>
struct std::hash<audiocore::AudioOutputDevice> {
    std::size_t operator()(const audiocore::AudioOutputDevice& device) const noexcept;
};

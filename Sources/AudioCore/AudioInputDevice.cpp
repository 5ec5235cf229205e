/*
 * Predicates, display text and a hash for input device values. The bridge checks compare the UID
 * with the driver's main UID: an exact match for the main device, a prefix match for it and its
 * virtual devices. The hash folds in all six fields that operator== compares, so equal devices
 * hash alike.
 */
#include "AudioInputDevice.h"

#include "AudioDevices.h"

#include <cmath>
#include <cstdio>

namespace audiocore {
namespace {

// Folds one field's hash into the running seed; the shifts of the seed make the result depend on
// the order in which fields are folded.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::string rateText(double sampleRate) {
    char text[64];
    // Whole-kilohertz rates print without a decimal, so 48000 gives "48 kHz"; any other rate
    // prints one decimal, so 44100 gives "44.1 kHz". A rate of 0 prints "0 kHz".
    if (std::fmod(sampleRate, 1000.0) == 0.0)
        std::snprintf(text, sizeof text, "%.0f kHz", sampleRate / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.1f kHz", sampleRate / 1000.0);
    return text;
}

} // namespace

bool AudioInputDevice::isOurBridge() const {
    return uid == AudioDevices::bridgeUID;
}

// A prefix match, so the main UID itself also counts.
bool AudioInputDevice::isTolviVirtual() const {
    return uid.starts_with(AudioDevices::bridgeUID);
}

std::string AudioInputDevice::summary() const {
    return std::to_string(inputChannels) + " ch \u00b7 " + rateText(sampleRate) + " \u00b7 " + transport;
}

} // namespace audiocore

std::size_t
std::hash<audiocore::AudioInputDevice>::operator()(const audiocore::AudioInputDevice& d) const noexcept {
    std::size_t seed = std::hash<AudioObjectID>{}(d.id);
    audiocore::combine(seed, std::hash<std::string>{}(d.uid));
    audiocore::combine(seed, std::hash<std::string>{}(d.name));
    audiocore::combine(seed, std::hash<int>{}(d.inputChannels));
    audiocore::combine(seed, std::hash<double>{}(d.sampleRate));
    audiocore::combine(seed, std::hash<std::string>{}(d.transport));
    return seed;
}

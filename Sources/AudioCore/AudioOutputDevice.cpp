/*
 * Bridge predicates and the hash for output device values, built the same way as for input
 * devices: an exact UID match for the driver's main device and a prefix match for it and its
 * virtual devices. The hash folds in every field that operator== compares, so equal values hash
 * alike.
 */
#include "AudioOutputDevice.h"

#include "AudioDevices.h"

namespace audiocore {
namespace {

// The same seed-combining step as the input device's, local to this file.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

bool AudioOutputDevice::isOurBridge() const {
    return uid == AudioDevices::bridgeUID;
}

bool AudioOutputDevice::isTolviVirtual() const {
    return uid.starts_with(AudioDevices::bridgeUID);
}

} // namespace audiocore

std::size_t
std::hash<audiocore::AudioOutputDevice>::operator()(const audiocore::AudioOutputDevice& d) const noexcept {
    std::size_t seed = std::hash<AudioObjectID>{}(d.id);
    audiocore::combine(seed, std::hash<std::string>{}(d.uid));
    audiocore::combine(seed, std::hash<std::string>{}(d.name));
    audiocore::combine(seed, std::hash<int>{}(d.outputChannels));
    audiocore::combine(seed, std::hash<double>{}(d.sampleRate));
    audiocore::combine(seed, std::hash<std::string>{}(d.transport));
    return seed;
}

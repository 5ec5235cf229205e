/*
 * Hashes a process value over every field that operator== compares, so equal values share a hash
 * and the value can key hashed containers.
 */
#include "AudioProcess.h"

namespace audiocore {
namespace {

void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace
} // namespace audiocore

std::size_t std::hash<audiocore::AudioProcess>::operator()(const audiocore::AudioProcess& p) const noexcept {
    std::size_t seed = std::hash<AudioObjectID>{}(p.id);
    audiocore::combine(seed, std::hash<int32_t>{}(p.pid));
    audiocore::combine(seed, std::hash<std::string>{}(p.bundleID));
    audiocore::combine(seed, std::hash<bool>{}(p.isPlaying));
    audiocore::combine(seed, std::hash<bool>{}(p.isRecording));
    // Input devices are folded in list order, so the same devices in another order usually hash
    // differently; operator== also compares them in order.
    for (AudioObjectID device : p.inputDevices)
        audiocore::combine(seed, std::hash<AudioObjectID>{}(device));
    return seed;
}

/*
 * Hashes all three fields that equality compares, folding the name and the playing state into the
 * bundle identifier's hash.
 */
#include "RunningApp.h"

std::size_t std::hash<router::RunningApp>::operator()(const router::RunningApp& app) const noexcept {
    std::size_t h = std::hash<std::string>{}(app.bundleID);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(app.name));
    mix(std::hash<bool>{}(app.isPlaying));
    return h;
}

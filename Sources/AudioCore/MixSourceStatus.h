// The engine's report of one source, as a snapshot carries it.
#pragma once

#include "MixSourceKind.h"
#include "Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audiocore {

struct MixSourceStatus {
    Uuid id;
    std::string name;
    MixSourceKind kind = MixSourceKind::device;
    std::optional<std::string> deviceUID; // device sources
    std::optional<std::string> bundleID;  // app sources
    bool muteOriginal = false;
    int deviceChannels = 0;    // channels of the live input; 0 without one
    double sampleRate = 0.0;   // frames per second of the live input; 0 without one
    std::vector<int> channels; // the chosen channels
    double gainDB = 0.0;       // as set, not clamped
    bool muted = false;
    std::array<float, 2> peak{0.0f, 0.0f}; // left and right since the previous snapshot
    bool connected = false;                // the source has a live input
    int64_t dropouts = 0;
    double latencyMS = 0.0; // the resampler's backlog in milliseconds of the input's rate
    double driftPPM = 0.0;  // the drift correction; 0 until the controller has measured
    // The backlog as the drift controller sees it, smoothed over about a second, in milliseconds: what it
    // steers toward 40 ms. 0 until it has measured.
    double smoothedLatencyMS = 0.0;

    friend bool operator==(const MixSourceStatus&, const MixSourceStatus&) = default;
};

} // namespace audiocore

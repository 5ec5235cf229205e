// The engine's report of one output, as a snapshot carries it.
#pragma once

#include "MixOutputKind.h"
#include "RecorderState.h"
#include "Uuid.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace audiocore {

struct MixOutputStatus {
    Uuid id;
    std::string name;
    MixOutputKind kind = MixOutputKind::device;
    std::optional<std::string> deviceUID; // device outputs
    bool isVirtualMic = false;            // the device is one of the driver's devices
    int deviceChannels = 0;               // channels of the live playback; 0 without one
    double sampleRate = 0.0;              // frames per second of the live playback; 0 without one
    std::vector<int> channels;            // the chosen channels
    double gainDB = 0.0;
    bool muted = false;
    std::set<Uuid> sources;                // the connected sources
    uint64_t sourcesEdition = 0;           // changes whenever `sources` does (0: not known)
    std::array<float, 2> peak{0.0f, 0.0f}; // left and right since the previous snapshot
    bool connected = false;                // a live playback, or a recorder
    uint64_t underruns = 0;
    double latencyMS = 0.0; // frames queued toward the device, in milliseconds of its rate
    double driftPPM = 0.0;
    double smoothedLatencyMS = 0.0; // as for sources: what the drift controller steers toward 40 ms
    RecorderState recording = RecorderState::idle;
    double recordedSeconds = 0.0;                       // of the current or last recording
    std::optional<std::filesystem::path> recordingFile; // while a writer is attached

    friend bool operator==(const MixOutputStatus&, const MixOutputStatus&) = default;
};

// Whether two reports list the same connected sources: at once when both carry the same edition of them,
// which matters when an output has hundreds and is compared 30 times a second.
inline bool sameSources(const MixOutputStatus& a, const MixOutputStatus& b) {
    return (a.sourcesEdition != 0 && a.sourcesEdition == b.sourcesEdition) || a.sources == b.sources;
}

} // namespace audiocore

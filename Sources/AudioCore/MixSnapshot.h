// The engine's whole report: the only view of engine state that the model and the window get.
#pragma once

#include "MixOutputStatus.h"
#include "MixSourceStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audiocore {

struct MixSnapshot {
    bool running = false;
    std::vector<MixSourceStatus> sources; // engine order
    std::vector<MixOutputStatus> outputs; // engine order
    std::optional<std::string> problem;   // the last recording problem
    // 48 kHz frames that were never mixed because the mixer ran late (more than 0.2 s behind): an
    // overloaded patch, or the program held up. Every output missed them. Never reset.
    int64_t droppedFrames = 0;

    friend bool operator==(const MixSnapshot&, const MixSnapshot&) = default;
};

} // namespace audiocore

// The engine's whole report: the only view of engine state that the model and the window get.
#pragma once

#include "MixOutputStatus.h"
#include "MixSourceStatus.h"

#include <optional>
#include <string>
#include <vector>

namespace audiocore {

struct MixSnapshot {
    bool running = false;
    std::vector<MixSourceStatus> sources; // engine order
    std::vector<MixOutputStatus> outputs; // engine order
    std::optional<std::string> problem;   // the last recording problem

    friend bool operator==(const MixSnapshot&, const MixSnapshot&) = default;
};

} // namespace audiocore

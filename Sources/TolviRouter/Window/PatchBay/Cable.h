// One drawn connection: a source feeding an output.
#pragma once

#include "Look/Hashing.h"

#include <Uuid.h>

namespace router {

struct Cable {
    audiocore::Uuid source;
    audiocore::Uuid output;

    friend bool operator==(const Cable&, const Cable&) = default;
};

} // namespace router

// Lets Cable key unordered containers: a seed of 0 is fed the source, then the output, through
// combineHash, matching the defaulted == that compares both.
template <>
struct std::hash<router::Cable> {
    std::size_t operator()(const router::Cable& cable) const noexcept {
        std::size_t seed = 0;
        router::combineHash(seed, cable.source);
        router::combineHash(seed, cable.output);
        return seed;
    }
};

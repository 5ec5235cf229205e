// Runs a test body once per vector level this processor has, so that every level's code is checked
// against the same reference on one machine.
#pragma once

#include "SimdLevel.h"

#include <vector>

namespace audiocore {

// Narrows the engine's vector level for the lifetime of the object.
class SimdLevelLimit {
public:
    explicit SimdLevelLimit(SimdLevel widest) { limitSimdLevelForTesting(widest); }
    ~SimdLevelLimit() { limitSimdLevelForTesting(SimdLevel::avx512); }
    SimdLevelLimit(const SimdLevelLimit&) = delete;
    SimdLevelLimit& operator=(const SimdLevelLimit&) = delete;
};

inline std::vector<SimdLevel> simdLevelsOfThisProcessor() {
    std::vector<SimdLevel> levels;
    for (const SimdLevel level : {SimdLevel::scalar, SimdLevel::sse, SimdLevel::avx, SimdLevel::avx512}) {
        if (level <= simdLevel()) {
            levels.push_back(level);
        }
    }
    return levels;
}

} // namespace audiocore

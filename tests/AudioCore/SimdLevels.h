// Runs a test body once per vector level this processor has, so that every level's code is checked
// against the same reference on one machine.
#pragma once

#include "SimdLevel.h"

#include <vector>

namespace audiocore {

inline std::vector<SimdLevel> simdLevelsOfThisProcessor() {
    std::vector<SimdLevel> levels;
    for (const SimdLevel level : {SimdLevel::scalar, SimdLevel::sse, SimdLevel::avx, SimdLevel::avx512}) {
        if (level <= widestSimdLevel()) {
            levels.push_back(level);
        }
    }
    return levels;
}

} // namespace audiocore

// The vector instruction sets the engine's hot loops can use. Every level gives the same samples bit for
// bit; the resampler and the mix bus take the level to use, so that a test can check each against the
// others on one machine, and the engine uses the processor's widest unless told otherwise.
#pragma once

#include <algorithm>

namespace audiocore {

enum class SimdLevel { scalar, sse, avx, avx512 };

// The widest level this processor runs.
SimdLevel widestSimdLevel();

// `wanted`, narrowed to what this processor runs.
inline SimdLevel usableSimdLevel(SimdLevel wanted) {
    return std::min(wanted, widestSimdLevel());
}

} // namespace audiocore

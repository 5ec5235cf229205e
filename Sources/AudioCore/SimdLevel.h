// The widest vector instruction set the engine's hot loops may use on this processor. Every level gives
// the same samples bit for bit; tests narrow the choice to check each level against the others.
#pragma once

namespace audiocore {

enum class SimdLevel { scalar, sse, avx, avx512 };

// The widest level this processor runs, after any limit set for testing.
SimdLevel simdLevel();

// Narrows simdLevel() to at most `widest`, for tests; SimdLevel::avx512 lifts the limit.
void limitSimdLevelForTesting(SimdLevel widest);

} // namespace audiocore

#include "SimdLevel.h"

#include <algorithm>
#include <atomic>

namespace audiocore {

namespace {

std::atomic<SimdLevel> limit{SimdLevel::avx512};

SimdLevel processorLevel() {
    SimdLevel level = SimdLevel::scalar;
#if defined(__SSE2__)
    level = SimdLevel::sse;
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The checks include the operating system's support for the wider registers.
    if (__builtin_cpu_supports("avx")) {
        level = __builtin_cpu_supports("avx512f") ? SimdLevel::avx512 : SimdLevel::avx;
    }
#endif
    return level;
}

} // namespace

SimdLevel simdLevel() {
    static const SimdLevel processor = processorLevel();
    return std::min(processor, limit.load(std::memory_order_relaxed));
}

void limitSimdLevelForTesting(SimdLevel widest) {
    limit.store(widest, std::memory_order_relaxed);
}

} // namespace audiocore

#include "SimdLevel.h"

namespace audiocore {

namespace {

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

SimdLevel widestSimdLevel() {
    static const SimdLevel processor = processorLevel();
    return processor;
}

} // namespace audiocore

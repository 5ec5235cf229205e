// The left and right peaks that a vector loop over interleaved stereo samples keeps in its lanes (even
// lanes left, odd lanes right), folded into a pair of peaks. Folding in registers matters: a loop of
// scalar maxima through an array makes each comparison wait for the previous one's store.
#pragma once

#include "VectorIntrinsics.h"

#include <algorithm>
#include <array>

namespace audiocore {

#if TOLVI_X86_VECTORS
// `peak` grown by the even and odd lanes of `peaks`. The lanes hold magnitudes, never a NaN or -0, so
// that the order in which they are compared changes no result.
__attribute__((target("avx"))) inline std::array<float, 2> grownByLanes(std::array<float, 2> peak,
                                                                        __m256 peaks) {
    const __m128 half = _mm_max_ps(_mm256_castps256_ps128(peaks), _mm256_extractf128_ps(peaks, 1));
    const __m128 pair = _mm_max_ps(half, _mm_movehl_ps(half, half));
    return {std::max(peak[0], _mm_cvtss_f32(pair)),
            std::max(peak[1], _mm_cvtss_f32(_mm_shuffle_ps(pair, pair, 1)))};
}

__attribute__((target("avx512f"))) inline std::array<float, 2> grownByLanes(std::array<float, 2> peak,
                                                                            __m512 peaks) {
    return grownByLanes(peak,
                        _mm256_max_ps(_mm512_castps512_ps256(peaks),
                                      _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(peaks), 1))));
}
#endif

} // namespace audiocore

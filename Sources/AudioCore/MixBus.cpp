// Built with -ffp-contract=off like the resampler: every sample is rounded exactly as the plain loop
// rounds it, operation by operation, whatever the vector width.
#include "MixBus.h"

#include "PeakLanes.h"
#include "SimdLevel.h"
#include "VectorIntrinsics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace audiocore {

namespace {

// The accumulator of sample j starts from +0 and adds every block, or starts as the first block itself.
// The two differ only for a -0 sample, which a sum from +0 turns into +0, as the mix always has.
enum class Start { fromZero, fromFirst };

// Samples `from` up to `samples`, one at a time; `from` is even, so sample j is left when j is even.
template <Start start>
MixBus::Peaks mixScalar(const float* const* blocks, int count, int from, int samples, float gain, float* out,
                        MixBus::Peaks peak) {
    for (int j = from; j < samples; ++j) {
        float acc = start == Start::fromZero ? 0.0f + blocks[0][j] : blocks[0][j];
        for (int b = 1; b < count; ++b) {
            acc += blocks[b][j];
        }
        const float v = acc * gain;
        out[j] = v;
        peak[j & 1] = std::max(peak[j & 1], std::fabs(v));
    }
    return peak;
}

#if TOLVI_X86_VECTORS
// Each block's samples are added into its accumulators one after the other, so the accumulators of a
// chunk are as many independent chains of additions: eight of them keep the adder busy while each waits
// for its previous sum, and each block is loaded once per chunk and the result stored once. The loops
// over a chunk's accumulators are unrolled outright (the pragmas' 8 is kChains): left as loops, GCC at
// -O2 keeps the accumulators in memory, and every addition waits for a store and a load.
constexpr int kChains = 8;

// `vectors` accumulators of 16 samples from sample j on; the last one holds `lastLanes` samples.
template <Start start, int vectors>
__attribute__((target("avx512f"))) inline __m512
chunkAvx512(const float* const* blocks, int count, int j, int lastLanes, __m512 g, float* out, __m512 peaks) {
    const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
    __mmask16 mask[vectors];
#pragma GCC unroll 8
    for (int k = 0; k < vectors; ++k) {
        mask[k] = k + 1 < vectors ? 0xFFFF : static_cast<__mmask16>((1u << lastLanes) - 1);
    }
    __m512 acc[vectors];
#pragma GCC unroll 8
    for (int k = 0; k < vectors; ++k) {
        const __m512 first = _mm512_maskz_loadu_ps(mask[k], blocks[0] + j + 16 * k);
        acc[k] = start == Start::fromZero ? _mm512_add_ps(_mm512_setzero_ps(), first) : first;
    }
    for (int b = 1; b < count; ++b) {
        const float* block = blocks[b] + j;
#pragma GCC unroll 8
        for (int k = 0; k < vectors; ++k) {
            acc[k] = _mm512_add_ps(acc[k], _mm512_maskz_loadu_ps(mask[k], block + 16 * k));
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < vectors; ++k) {
        const __m512 v = _mm512_mul_ps(acc[k], g);
        _mm512_mask_storeu_ps(out + j + 16 * k, mask[k], v);
        // The second operand wins over NaN: a NaN sample leaves the peak as it was.
        const __m512 size = _mm512_castsi512_ps(_mm512_and_epi32(_mm512_castps_si512(v), magnitude));
        peaks = _mm512_mask_max_ps(peaks, mask[k], size, peaks);
    }
    return peaks;
}

// The chunk kernels for the last, short chunk, by its number of vectors less one.
template <Start start, std::size_t... vectors>
constexpr auto chunkKernels(std::index_sequence<vectors...>) {
    return std::array{&chunkAvx512<start, static_cast<int>(vectors) + 1>...};
}
template <Start start>
constexpr auto lastChunkAvx512 = chunkKernels<start>(std::make_index_sequence<kChains>());

template <Start start>
__attribute__((target("avx512f"))) MixBus::Peaks mixAvx512(const float* const* blocks, int count, int samples,
                                                           float gain, float* out, MixBus::Peaks peak) {
    const __m512 g = _mm512_set1_ps(gain);
    __m512 peaks = _mm512_setzero_ps(); // even lanes left, odd lanes right
    int j = 0;
    for (; j + 16 * kChains <= samples; j += 16 * kChains) {
        peaks = chunkAvx512<start, kChains>(blocks, count, j, 16, g, out, peaks);
    }
    const int rest = samples - j;
    if (rest > 0) {
        const int lastLanes = rest % 16 == 0 ? 16 : rest % 16;
        peaks = lastChunkAvx512<start>[(rest + 15) / 16 - 1](blocks, count, j, lastLanes, g, out, peaks);
    }
    return grownByLanes(peak, peaks);
}

// Adds every block into `vectors` accumulators of eight samples from sample j on, scales and stores them.
template <Start start, int vectors>
__attribute__((target("avx"))) inline __m256 chunkAvx(const float* const* blocks, int count, int j, __m256 g,
                                                      float* out, __m256 peaks) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 acc[vectors];
#pragma GCC unroll 8
    for (int k = 0; k < vectors; ++k) {
        const __m256 first = _mm256_loadu_ps(blocks[0] + j + 8 * k);
        acc[k] = start == Start::fromZero ? _mm256_add_ps(_mm256_setzero_ps(), first) : first;
    }
    for (int b = 1; b < count; ++b) {
        const float* block = blocks[b] + j;
#pragma GCC unroll 8
        for (int k = 0; k < vectors; ++k) {
            acc[k] = _mm256_add_ps(acc[k], _mm256_loadu_ps(block + 8 * k));
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < vectors; ++k) {
        const __m256 v = _mm256_mul_ps(acc[k], g);
        _mm256_storeu_ps(out + j + 8 * k, v);
        peaks = _mm256_max_ps(_mm256_and_ps(v, magnitude), peaks);
    }
    return peaks;
}

// The same in 256-bit vectors: chunks of eight vectors, then single vectors, then the last few samples
// one at a time.
template <Start start>
__attribute__((target("avx"))) MixBus::Peaks mixAvx(const float* const* blocks, int count, int samples,
                                                    float gain, float* out, MixBus::Peaks peak) {
    const __m256 g = _mm256_set1_ps(gain);
    __m256 peaks = _mm256_setzero_ps();
    int j = 0;
    for (; j + 8 * kChains <= samples; j += 8 * kChains) {
        peaks = chunkAvx<start, kChains>(blocks, count, j, g, out, peaks);
    }
    for (; j + 8 <= samples; j += 8) {
        peaks = chunkAvx<start, 1>(blocks, count, j, g, out, peaks);
    }
    return mixScalar<start>(blocks, count, j, samples, gain, out, grownByLanes(peak, peaks));
}

// One vector of a gain: out = in x g on the lanes of `mask`, and the peaks grown by them.
__attribute__((target("avx512f"))) inline __m512 scaleVector(const float* in, float* out, __m512 g,
                                                             __mmask16 mask, __m512 peaks) {
    const __m512 v = _mm512_mul_ps(_mm512_maskz_loadu_ps(mask, in), g);
    _mm512_mask_storeu_ps(out, mask, v);
    const __m512 size =
        _mm512_castsi512_ps(_mm512_and_epi32(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
    return _mm512_mask_max_ps(peaks, mask, size, peaks);
}

// A gain alone is one load, multiply and store per vector: a plain loop with four chains of peaks, the
// last few samples under a mask.
__attribute__((target("avx512f"))) MixBus::Peaks scaleAvx512(const float* in, int samples, float gain,
                                                             float* out, MixBus::Peaks peak) {
    const __m512 g = _mm512_set1_ps(gain);
    __m512 peaks[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
    int j = 0;
    for (; j + 64 <= samples; j += 64) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            peaks[k] = scaleVector(in + j + 16 * k, out + j + 16 * k, g, 0xFFFF, peaks[k]);
        }
    }
    for (; j < samples; j += 16) {
        const int lanes = std::min(samples - j, 16);
        peaks[0] = scaleVector(in + j, out + j, g, static_cast<__mmask16>((1u << lanes) - 1), peaks[0]);
    }
    return grownByLanes(peak,
                        _mm512_max_ps(_mm512_max_ps(peaks[0], peaks[1]), _mm512_max_ps(peaks[2], peaks[3])));
}
#endif

template <Start start>
MixBus::Peaks mix(SimdLevel simd, const float* const* blocks, int count, int samples, float gain, float* out,
                  MixBus::Peaks peak) {
    if (count < 1 || samples < 1) {
        return peak;
    }
#if TOLVI_X86_VECTORS
    switch (simd) {
    case SimdLevel::avx512:
        return mixAvx512<start>(blocks, count, samples, gain, out, peak);
    case SimdLevel::avx:
        return mixAvx<start>(blocks, count, samples, gain, out, peak);
    default:
        break;
    }
#else
    (void)simd;
#endif
    return mixScalar<start>(blocks, count, 0, samples, gain, out, peak);
}

} // namespace

MixBus::Peaks MixBus::sum(const float* const* blocks, int count, int samples, float gain, float* out,
                          Peaks peak) const {
    if (count < 1) {
        // No source: silence, scaled like any sum; its magnitude is 0 (or NaN), which grows no peak.
        const float silence = 0.0f * gain;
        if (std::bit_cast<uint32_t>(silence) == 0) {
            std::memset(out, 0, static_cast<std::size_t>(std::max(samples, 0)) * sizeof(float));
        } else {
            std::fill_n(out, std::max(samples, 0), silence);
        }
        return peak;
    }
    return mix<Start::fromZero>(simd_, blocks, count, samples, gain, out, peak);
}

MixBus::Peaks MixBus::scale(const float* in, int samples, float gain, float* out, Peaks peak) const {
#if TOLVI_X86_VECTORS
    if (samples > 0 && simd_ == SimdLevel::avx512) {
        return scaleAvx512(in, samples, gain, out, peak);
    }
#endif
    return mix<Start::fromFirst>(simd_, &in, 1, samples, gain, out, peak);
}

} // namespace audiocore

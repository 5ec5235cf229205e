// Built with -ffp-contract=off: the interpolation is evaluated exactly as written, in 32-bit floats,
// operation by operation, so that the output is the same sample for sample on every build. The SIMD
// paths below only compute several channels or output frames side by side with the very same operations
// in the very same order.
#include "Resampler.h"

#include "MixBus.h"
#include "PeakLanes.h"
#include "SimdLevel.h"
#include "VectorIntrinsics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TOLVI_RESAMPLER_SSE 1
#endif

namespace audiocore {

namespace {

// Frames consumed before the position after which the position moves back over them.
constexpr int64_t kTrimThreshold = 8192;

// The fewest consumed frames that the buffer drops at once.
constexpr int64_t kDropFrames = 256;

// The window kernels load 32 samples from the frame before a batch's first position, past the last
// buffered frame near the end of the buffer: the buffer always keeps that much room behind its frames.
constexpr std::size_t kWindowSamples = 32;

// The Catmull-Rom cubic through p0..p3 at t in [0, 1), or exactly p1 at t = 0.
inline float catmullRom(float p0, float p1, float p2, float p3, float t) {
    const float A = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
    const float B = 2.0f * p2 + (p0 - 2.5f * p1) - 0.5f * p3;
    const float C = 0.5f * p2 - 0.5f * p0;
    const float y = p1 + ((A * t + B) * t + C) * t;
    return t == 0.0f ? p1 : y;
}

// The integer frame index and the fraction of a position, as the interpolation uses them.
struct Step {
    int64_t i;
    float t;
};

inline Step stepAt(double a) {
    const auto i = static_cast<int64_t>(a);
    return {i, static_cast<float>(a - static_cast<double>(i))};
}

#if TOLVI_RESAMPLER_SSE
// The same cubic on four lanes at once; each lane is one channel of one output frame.
inline __m128 catmullRom4(__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 t) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 oneHalf = _mm_set1_ps(1.5f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 twoHalf = _mm_set1_ps(2.5f);
    // A = 1.5 p1 - 0.5 p0 - 1.5 p2 + 0.5 p3, left to right.
    __m128 A = _mm_sub_ps(_mm_mul_ps(oneHalf, p1), _mm_mul_ps(half, p0));
    A = _mm_sub_ps(A, _mm_mul_ps(oneHalf, p2));
    A = _mm_add_ps(A, _mm_mul_ps(half, p3));
    // B = 2 p2 + (p0 - 2.5 p1) - 0.5 p3, left to right.
    __m128 B = _mm_add_ps(_mm_mul_ps(two, p2), _mm_sub_ps(p0, _mm_mul_ps(twoHalf, p1)));
    B = _mm_sub_ps(B, _mm_mul_ps(half, p3));
    // C = 0.5 p2 - 0.5 p0.
    const __m128 C = _mm_sub_ps(_mm_mul_ps(half, p2), _mm_mul_ps(half, p0));
    // p1 + ((A t + B) t + C) t.
    __m128 y = _mm_add_ps(_mm_mul_ps(A, t), B);
    y = _mm_add_ps(_mm_mul_ps(y, t), C);
    y = _mm_add_ps(p1, _mm_mul_ps(y, t));
    const __m128 atZero = _mm_cmpeq_ps(t, _mm_setzero_ps());
    return _mm_or_ps(_mm_and_ps(atZero, p1), _mm_andnot_ps(atZero, y));
}
#endif

#if TOLVI_X86_VECTORS
// Eight lanes at once with 256-bit AVX, chosen at run time on processors that have it. AVX adds no
// fused multiply-add to these operations, so each lane rounds exactly as the scalar code does.
__attribute__((target("avx"))) inline __m256 catmullRom8(__m256 p0, __m256 p1, __m256 p2, __m256 p3,
                                                         __m256 t) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 oneHalf = _mm256_set1_ps(1.5f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 twoHalf = _mm256_set1_ps(2.5f);
    __m256 A = _mm256_sub_ps(_mm256_mul_ps(oneHalf, p1), _mm256_mul_ps(half, p0));
    A = _mm256_sub_ps(A, _mm256_mul_ps(oneHalf, p2));
    A = _mm256_add_ps(A, _mm256_mul_ps(half, p3));
    __m256 B = _mm256_add_ps(_mm256_mul_ps(two, p2), _mm256_sub_ps(p0, _mm256_mul_ps(twoHalf, p1)));
    B = _mm256_sub_ps(B, _mm256_mul_ps(half, p3));
    const __m256 C = _mm256_sub_ps(_mm256_mul_ps(half, p2), _mm256_mul_ps(half, p0));
    __m256 y = _mm256_add_ps(_mm256_mul_ps(A, t), B);
    y = _mm256_add_ps(_mm256_mul_ps(y, t), C);
    y = _mm256_add_ps(p1, _mm256_mul_ps(y, t));
    // A bitwise select: compilers have turned a blend on this mask into per-lane branches.
    const __m256 atZero = _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_EQ_OQ);
    return _mm256_or_ps(_mm256_and_ps(atZero, p1), _mm256_andnot_ps(atZero, y));
}

// The four neighbours and the fraction of sixteen lanes, gathered one batch ahead of the arithmetic.
struct Taps16 {
    __m512 p0, p1, p2, p3, t;
};

// Eight output frames of one interleaved stereo stream (sixteen lanes) with AVX-512.
__attribute__((target("avx512f"))) inline __m512 catmullRom16(__m512 p0, __m512 p1, __m512 p2, __m512 p3,
                                                              __m512 t) {
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 oneHalf = _mm512_set1_ps(1.5f);
    const __m512 two = _mm512_set1_ps(2.0f);
    const __m512 twoHalf = _mm512_set1_ps(2.5f);
    __m512 A = _mm512_sub_ps(_mm512_mul_ps(oneHalf, p1), _mm512_mul_ps(half, p0));
    A = _mm512_sub_ps(A, _mm512_mul_ps(oneHalf, p2));
    A = _mm512_add_ps(A, _mm512_mul_ps(half, p3));
    __m512 B = _mm512_add_ps(_mm512_mul_ps(two, p2), _mm512_sub_ps(p0, _mm512_mul_ps(twoHalf, p1)));
    B = _mm512_sub_ps(B, _mm512_mul_ps(half, p3));
    const __m512 C = _mm512_sub_ps(_mm512_mul_ps(half, p2), _mm512_mul_ps(half, p0));
    __m512 y = _mm512_add_ps(_mm512_mul_ps(A, t), B);
    y = _mm512_add_ps(_mm512_mul_ps(y, t), C);
    y = _mm512_add_ps(p1, _mm512_mul_ps(y, t));
    return _mm512_mask_mov_ps(y, _mm512_cmp_ps_mask(t, _mm512_setzero_ps(), _CMP_EQ_OQ), p1);
}

// Positions advance one rounded step at a time, a = a + ratio, and the output must follow exactly that
// sequence. Within one binade [2^(e-1), 2^e) every double is a multiple of the same unit u, so a + ratio
// rounds to a + step, step being the ratio rounded to a multiple of u, as long as the sum stays inside
// the binade and the ratio does not lie exactly halfway between two multiples (where the rounding would
// depend on a's last bit). Then k steps land exactly on a + k step, every partial sum is exact, and the
// kernels below compute many positions side by side instead of one after the other.
struct Stride {
    double step; // what one step adds while the position stays below `top`
    double top;  // the end of the position's binade
    bool exact;  // false at a tie or when the next step leaves the binade: step one at a time
};

inline Stride strideAt(double a, double r) {
    // Positions are normal numbers of at least 1: the binade's bottom is a with its mantissa cleared, the
    // top twice that, and the unit the bottom's 2^-52.
    const double bottom = std::bit_cast<double>(std::bit_cast<uint64_t>(a) & 0xFFF0'0000'0000'0000ULL);
    const double top = 2 * bottom;
    const double unit = bottom * 0x1p-52;
    const double next = a + r;
    const double step = next - a; // exact: both are multiples of the unit inside one binade
    return {step, top, next < top && std::fabs(r - step) != 0.5 * unit};
}

// Lanes 0..3 at a, a + step, a + 2 step, a + 3 step; each sum is exact while it stays below the top.
__attribute__((target("avx"))) inline __m256d positions4(double a, double step) {
    const double a1 = a + step;
    const double a2 = a1 + step;
    return _mm256_setr_pd(a, a1, a2, a2 + step);
}

// The frame index and the fraction of four positions, as stepAt computes each: a - i, rounded to float.
// Positions are below 2^31 here, so the 32-bit truncation gives the same i.
__attribute__((target("avx"))) inline __m128 fractions(__m256d p, int32_t* index) {
    const __m128i whole = _mm256_cvttpd_epi32(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), whole);
    return _mm256_cvtpd_ps(_mm256_sub_pd(p, _mm256_cvtepi32_pd(whole)));
}

// The position of a batch's last frame; one rounded step after it is the next position, whether or not
// the next batch still lies in the binade.
__attribute__((target("avx"))) inline double lastLane(__m256d p) {
    const __m128d high = _mm256_extractf128_pd(p, 1);
    return _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
}

// The first `samples` lanes of an 8-lane store.
__attribute__((target("avx"))) inline __m256i firstLanes(int samples) {
    alignas(32) static constexpr int32_t ramp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    return _mm256_castps_si256(
        _mm256_cmp_ps(_mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(ramp))),
                      _mm256_set1_ps(static_cast<float>(samples)), _CMP_LT_OQ));
}

// The batch loop of the AVX kernels: produces frames at positions a, a + step, ... while they lie below
// `limit` (the buffer's end or the binade's top, whichever comes first) and returns the count; `position`
// becomes the next position. Interpolate turns the positions of one batch of Frames into 8 output samples.
// Whole batches run first with nothing but a test of their last position; the frames left below the limit
// then make one short batch, whose lanes past the limit are moved to its first position so that they
// read inside the buffer, and of which only those frames are stored.
template <int Frames, int Channels, __m256 (*Interpolate)(const float*, const __m256d*)>
__attribute__((target("avx"))) int batchesAvx(const float* buf, double limit, double step, double r,
                                              float* out, int maxFrames, double& position) {
    constexpr int vectors = Frames / 4; // of positions
    const __m256d bound = _mm256_set1_pd(limit);
    const __m256d stride = _mm256_set1_pd(Frames * step);
    __m256d p[vectors];
    p[0] = positions4(position, step);
    if constexpr (vectors == 2) {
        p[1] = _mm256_add_pd(p[0], _mm256_set1_pd(4 * step));
    }
    __m256d last = p[vectors - 1];
    int produced = 0;
    while (produced + Frames <= maxFrames && lastLane(p[vectors - 1]) < limit) {
        _mm256_storeu_ps(out + produced * Channels, Interpolate(buf, p));
        produced += Frames;
        last = p[vectors - 1];
        for (int v = 0; v < vectors; ++v) {
            p[v] = _mm256_add_pd(p[v], stride);
        }
    }
    const int remaining = maxFrames - produced;
    __m256d below[vectors];
    unsigned valid = 0;
    for (int v = 0; v < vectors; ++v) {
        below[v] = _mm256_cmp_pd(p[v], bound, _CMP_LT_OQ);
        valid |= static_cast<unsigned>(_mm256_movemask_pd(below[v])) << (4 * v);
    }
    valid &= remaining >= Frames ? (1u << Frames) - 1 : (1u << remaining) - 1;
    if (valid == 0) {
        if (produced > 0) {
            position = lastLane(last) + r;
        }
        return produced;
    }
    __m256d at[vectors];
    const __m256d first = _mm256_permute2f128_pd(_mm256_movedup_pd(p[0]), p[0], 0x00);
    for (int v = 0; v < vectors; ++v) {
        at[v] = _mm256_blendv_pd(first, p[v], below[v]);
    }
    const int frames = __builtin_popcount(valid);
    _mm256_maskstore_ps(out + produced * Channels, firstLanes(frames * Channels), Interpolate(buf, at));
    alignas(32) double lanes[Frames];
    for (int v = 0; v < vectors; ++v) {
        _mm256_store_pd(lanes + 4 * v, p[v]);
    }
    position = lanes[frames - 1] + r;
    return produced + frames;
}

// Stereo, four output frames per batch; lanes are (L, R) of frames 0, 1 | 2, 3, the output's own order.
__attribute__((target("avx"))) inline __m256 stereoRowsAvx(const float* buf, const __m256d* at) {
    alignas(16) int32_t index[4];
    const __m128 t4 = fractions(at[0], index);
    __m256d rows[4];
    for (int k = 0; k < 4; ++k) {
        rows[k] = _mm256_loadu_pd(reinterpret_cast<const double*>(buf + (index[k] - 1) * 2));
    }
    // Each row is the four frames around one output frame as (L, R) pairs: transpose the pairs.
    const __m256d lo01 = _mm256_unpacklo_pd(rows[0], rows[1]);
    const __m256d hi01 = _mm256_unpackhi_pd(rows[0], rows[1]);
    const __m256d lo23 = _mm256_unpacklo_pd(rows[2], rows[3]);
    const __m256d hi23 = _mm256_unpackhi_pd(rows[2], rows[3]);
    const __m256 p0 = _mm256_castpd_ps(_mm256_permute2f128_pd(lo01, lo23, 0x20));
    const __m256 p1 = _mm256_castpd_ps(_mm256_permute2f128_pd(hi01, hi23, 0x20));
    const __m256 p2 = _mm256_castpd_ps(_mm256_permute2f128_pd(lo01, lo23, 0x31));
    const __m256 p3 = _mm256_castpd_ps(_mm256_permute2f128_pd(hi01, hi23, 0x31));
    const __m256 t =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(t4, t4)), _mm_unpackhi_ps(t4, t4), 1);
    return catmullRom8(p0, p1, p2, p3, t);
}
constexpr auto stereoAvx = batchesAvx<4, 2, stereoRowsAvx>;

// Mono, eight output frames per batch: each frame's four neighbours are one load, transposed in pairs
// of 128-bit lanes into p0..p3 across frames 0-3 | 4-7.
__attribute__((target("avx"))) inline __m256 monoRowsAvx(const float* buf, const __m256d* at) {
    alignas(16) int32_t index[8];
    const __m256 t =
        _mm256_insertf128_ps(_mm256_castps128_ps256(fractions(at[0], index)), fractions(at[1], index + 4), 1);
    __m256 rows[4];
    for (int k = 0; k < 4; ++k) {
        rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(buf + index[k] - 1)),
                                       _mm_loadu_ps(buf + index[k + 4] - 1), 1);
    }
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 p0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 p2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    return catmullRom8(p0, p1, p2, p3, t);
}
constexpr auto monoAvx = batchesAvx<8, 1, monoRowsAvx>;

// The positions of eight frames a, a + step, ..., a + 7 step, each in one rounding: exact below the
// binade's top, as the steps one after the other are, and at or past it wherever they are.
__attribute__((target("avx512f"))) inline __m512d positions8(double a, double step) {
    return _mm512_fmadd_pd(_mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_pd(step), _mm512_set1_pd(a));
}

// How the AVX-512 kernels store what they compute: as it is, or (Gained) multiplied by a gain, each
// product rounded on its own, with the peaks of the products' magnitudes kept as MixBus::scale() keeps
// them (even lanes left, odd lanes right; a NaN grows no peak). Frames that the kernels leave to the
// one-at-a-time path are finished by frames().
struct AsIs {
    __attribute__((target("avx512f"))) void store(float* out, __m512 v) { _mm512_storeu_ps(out, v); }
    __attribute__((target("avx512f"))) void store(float* out, __mmask16 lanes, __m512 v) {
        _mm512_mask_storeu_ps(out, lanes, v);
    }
    void frames(float*, int) {}
};

struct Gained {
    float scalar;
    __m512 gain;
    __m512 peaks; // magnitudes, never a NaN or -0: the order of their comparisons changes no result
    std::array<float, 2> framePeaks{0.0f, 0.0f};

    __attribute__((target("avx512f"))) __m512 scaled(__mmask16 lanes, __m512 v) {
        v = _mm512_mul_ps(v, gain);
        const __m512 size =
            _mm512_castsi512_ps(_mm512_and_epi32(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
        peaks = _mm512_mask_max_ps(peaks, lanes, size, peaks);
        return v;
    }
    __attribute__((target("avx512f"))) void store(float* out, __m512 v) {
        _mm512_storeu_ps(out, scaled(0xFFFF, v));
    }
    __attribute__((target("avx512f"))) void store(float* out, __mmask16 lanes, __m512 v) {
        _mm512_mask_storeu_ps(out, lanes, scaled(lanes, v));
    }
    void frames(float* out, int frames) {
        for (int j = 0; j < 2 * frames; ++j) {
            out[j] *= scalar;
            framePeaks[j & 1] = std::max(framePeaks[j & 1], std::fabs(out[j]));
        }
    }
    // `peak` grown by everything stored.
    __attribute__((target("avx512f"))) std::array<float, 2> grown(std::array<float, 2> peak) const {
        const std::array<float, 2> stored = grownByLanes(peak, peaks);
        return {std::max(stored[0], framePeaks[0]), std::max(stored[1], framePeaks[1])};
    }
};

// The batch loop of the AVX-512 kernels, as batchesAvx: whole batches first, then one short batch.
template <int Frames, int Channels, Taps16 (*Gather)(const float*, const __m512d*), typename Out>
__attribute__((target("avx512f"))) int batchesAvx512(const float* buf, double limit, double step, double r,
                                                     float* out, int maxFrames, double& position,
                                                     Out& finish) {
    constexpr int vectors = Frames / 8; // of positions
    const __m512d bound = _mm512_set1_pd(limit);
    const __m512d stride = _mm512_set1_pd(Frames * step);
    __m512d p[vectors];
    p[0] = positions8(position, step);
    if constexpr (vectors == 2) {
        p[1] = _mm512_add_pd(p[0], _mm512_set1_pd(8 * step));
    }
    __m512d last = p[vectors - 1];
    int produced = 0;
    if (produced + Frames <= maxFrames && _mm512_cmp_pd_mask(p[vectors - 1], bound, _CMP_LT_OQ) == 0xFF) {
        Taps16 taps = Gather(buf, p);
        for (;;) {
            __m512d next[vectors];
            for (int v = 0; v < vectors; ++v) {
                next[v] = _mm512_add_pd(p[v], stride);
            }
            const bool more = produced + 2 * Frames <= maxFrames &&
                              _mm512_cmp_pd_mask(next[vectors - 1], bound, _CMP_LT_OQ) == 0xFF;
            Taps16 ahead = taps;
            if (more) {
                ahead = Gather(buf, next);
            }
            finish.store(out + produced * Channels, catmullRom16(taps.p0, taps.p1, taps.p2, taps.p3, taps.t));
            produced += Frames;
            last = p[vectors - 1];
            for (int v = 0; v < vectors; ++v) {
                p[v] = next[v];
            }
            if (!more) {
                break;
            }
            taps = ahead;
        }
    }
    const int remaining = maxFrames - produced;
    unsigned valid = _mm512_cmp_pd_mask(p[0], bound, _CMP_LT_OQ);
    if constexpr (vectors == 2) {
        valid |= static_cast<unsigned>(_mm512_cmp_pd_mask(p[1], bound, _CMP_LT_OQ)) << 8;
    }
    valid &= remaining >= Frames ? (1u << Frames) - 1 : (1u << remaining) - 1;
    if (valid == 0) {
        if (produced > 0) {
            position = lastLane(_mm512_extractf64x4_pd(last, 1)) + r;
        }
        return produced;
    }
    __m512d at[vectors];
    const __m512d first = _mm512_broadcastsd_pd(_mm512_castpd512_pd128(p[0]));
    for (int v = 0; v < vectors; ++v) {
        at[v] = _mm512_mask_blend_pd(static_cast<__mmask8>(valid >> (8 * v)), first, p[v]);
    }
    const int frames = __builtin_popcount(valid);
    const Taps16 taps = Gather(buf, at);
    finish.store(out + produced * Channels, static_cast<__mmask16>((1u << (frames * Channels)) - 1),
                 catmullRom16(taps.p0, taps.p1, taps.p2, taps.p3, taps.t));
    alignas(64) double lanes[Frames];
    for (int v = 0; v < vectors; ++v) {
        _mm512_store_pd(lanes + 8 * v, p[v]);
    }
    position = lanes[frames - 1] + r;
    return produced + frames;
}

// The frame indices and fractions of eight positions: i in `whole`, t = a - i rounded to float.
__attribute__((target("avx512f"))) inline __m256 fractions8(__m512d p, __m256i& whole) {
    whole = _mm512_cvttpd_epi32(p);
    return _mm512_cvtpd_ps(_mm512_sub_pd(p, _mm512_cvtepi32_pd(whole)));
}

// Stereo, eight output frames per batch, lanes (L, R) of frames 0 .. 7. Each frame's four neighbours
// are one 256-bit row of (L, R) pairs; the eight rows are transposed pair-wise into p0..p3.
__attribute__((target("avx512f"))) inline Taps16 stereoRows512(const float* buf, const __m512d* at) {
    // Pairs (64-bit elements) of two rows of four pairs: rows r, r + 1 in a, r + 2, r + 3 in b.
    const __m512i firstHalves = _mm512_setr_epi64(0, 4, 8, 12, 1, 5, 9, 13);
    const __m512i secondHalves = _mm512_setr_epi64(2, 6, 10, 14, 3, 7, 11, 15);
    const __m512i pairUp = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    __m256i whole;
    const __m512 t = _mm512_permutexvar_ps(pairUp, _mm512_castps256_ps512(fractions8(at[0], whole)));
    alignas(32) int32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), whole);
    __m512d rows[4];
    for (int k = 0; k < 4; ++k) {
        const double* even = reinterpret_cast<const double*>(buf + (index[2 * k] - 1) * 2);
        const double* odd = reinterpret_cast<const double*>(buf + (index[2 * k + 1] - 1) * 2);
        rows[k] = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(even)), _mm256_loadu_pd(odd), 1);
    }
    const __m512d a01 = _mm512_permutex2var_pd(rows[0], firstHalves, rows[1]);
    const __m512d b01 = _mm512_permutex2var_pd(rows[0], secondHalves, rows[1]);
    const __m512d a23 = _mm512_permutex2var_pd(rows[2], firstHalves, rows[3]);
    const __m512d b23 = _mm512_permutex2var_pd(rows[2], secondHalves, rows[3]);
    const __m512 p0 = _mm512_castpd_ps(_mm512_shuffle_f64x2(a01, a23, _MM_SHUFFLE(1, 0, 1, 0)));
    const __m512 p1 = _mm512_castpd_ps(_mm512_shuffle_f64x2(a01, a23, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m512 p2 = _mm512_castpd_ps(_mm512_shuffle_f64x2(b01, b23, _MM_SHUFFLE(1, 0, 1, 0)));
    const __m512 p3 = _mm512_castpd_ps(_mm512_shuffle_f64x2(b01, b23, _MM_SHUFFLE(3, 2, 3, 2)));
    return {p0, p1, p2, p3, t};
}
template <typename Out>
constexpr auto stereoRowsAvx512 = batchesAvx512<8, 2, stereoRows512, Out>;

// At ratios up to about 1.7 the eight frames of a stereo batch need at most 16 consecutive input frames,
// so two loads bring all of them in and one permute per neighbour picks p0..p3 out of the window.
__attribute__((target("avx512f"))) inline Taps16 stereoWindow512(const float* buf, const __m512d* at) {
    const __m512i pairUp = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i channel = _mm512_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
    const __m512i nextFrame = _mm512_set1_epi32(2);
    __m256i whole;
    const __m512 t = _mm512_permutexvar_ps(pairUp, _mm512_castps256_ps512(fractions8(at[0], whole)));
    const int first = _mm256_cvtsi256_si32(whole);
    const float* window = buf + (first - 1) * 2;
    const __m512 low = _mm512_loadu_ps(window);
    const __m512 high = _mm512_loadu_ps(window + 16);
    // Sample c of frame i - 1 lies at 2 (i - first) + c in the window.
    const __m512i offset = _mm512_permutexvar_epi32(
        pairUp, _mm512_castsi256_si512(_mm256_sub_epi32(whole, _mm256_set1_epi32(first))));
    const __m512i i0 = _mm512_add_epi32(_mm512_add_epi32(offset, offset), channel);
    const __m512i i1 = _mm512_add_epi32(i0, nextFrame);
    const __m512i i2 = _mm512_add_epi32(i1, nextFrame);
    const __m512i i3 = _mm512_add_epi32(i2, nextFrame);
    return {_mm512_permutex2var_ps(low, i0, high), _mm512_permutex2var_ps(low, i1, high),
            _mm512_permutex2var_ps(low, i2, high), _mm512_permutex2var_ps(low, i3, high), t};
}
template <typename Out>
constexpr auto stereoWindowAvx512 = batchesAvx512<8, 2, stereoWindow512, Out>;

// Near the ratios 1, 2 and 1/2 the eight frames of a batch almost always lie in a fixed pattern of
// input frames: first, first + 1, ... near 1; first, first + 2, ... near 2; and near 1/2 each input frame
// twice, from first or from first + 1 on. Their neighbours are then plain loads or permutes by constant
// indices, and no index needs computing. The fractions of the eight positions in `at` as if frame k of
// them were frame first + frames[k]; exact when it is, which the result tells. A batch that leaves the
// pattern (one in a few hundred at the drift controller's ratios) takes the general kernel.
__attribute__((target("avx512f"))) inline bool patternFractions(__m512d at, int first, __m512d frames,
                                                                __m256& t) {
    const __m512d fraction = _mm512_sub_pd(at, _mm512_add_pd(_mm512_set1_pd(first), frames));
    t = _mm512_cvtpd_ps(fraction);
    return (_mm512_cmp_pd_mask(fraction, _mm512_setzero_pd(), _CMP_GE_OQ) &
            _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(1.0), _CMP_LT_OQ)) == 0xFF;
}

__attribute__((target("avx512f"))) inline bool consecutiveFractions(__m512d at, int first, __m256& t) {
    return patternFractions(at, first, _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7), t);
}

// Sixteen stereo lanes of fractions from the eight of a batch's frames.
__attribute__((target("avx512f"))) inline __m512 pairedUp(__m256 t) {
    const __m512i pairUp = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    return _mm512_permutexvar_ps(pairUp, _mm512_castps256_ps512(t));
}

// Stereo near ratio 1: p0..p3 are four loads from frames first - 1 .. first + 2 on. A batch whose
// frames are not consecutive (one in a few hundred at the drift controller's ratios) takes the window.
__attribute__((target("avx512f"))) inline Taps16 stereoUnit512(const float* buf, const __m512d* at) {
    const int first = static_cast<int>(_mm512_cvtsd_f64(at[0]));
    __m256 t;
    if (!consecutiveFractions(at[0], first, t)) {
        return stereoWindow512(buf, at);
    }
    const float* frame = buf + (first - 1) * 2;
    return {_mm512_loadu_ps(frame), _mm512_loadu_ps(frame + 2), _mm512_loadu_ps(frame + 4),
            _mm512_loadu_ps(frame + 6), pairedUp(t)};
}
template <typename Out>
constexpr auto stereoUnitAvx512 = batchesAvx512<8, 2, stereoUnit512, Out>;

// Stereo near ratio 2, frames first + 2k: the neighbours j of frame k lie 2 (j + 2k) + c samples after
// frame first - 1, which two windows of 16 frames hold, from frames first - 1 (for p0, p1) and
// first + 1 (for p2, p3) on.
__attribute__((target("avx512f"))) inline Taps16 stereoDouble512(const float* buf, const __m512d* at) {
    const __m512i even = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
    const __m512i odd = _mm512_setr_epi32(2, 3, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27, 30, 31);
    const int first = static_cast<int>(_mm512_cvtsd_f64(at[0]));
    __m256 t;
    if (!patternFractions(at[0], first, _mm512_setr_pd(0, 2, 4, 6, 8, 10, 12, 14), t)) {
        return stereoRows512(buf, at);
    }
    const float* frame = buf + (first - 1) * 2;
    const __m512 low = _mm512_loadu_ps(frame);
    const __m512 high = _mm512_loadu_ps(frame + 16);
    const __m512 nextLow = _mm512_loadu_ps(frame + 4);
    const __m512 nextHigh = _mm512_loadu_ps(frame + 20);
    return {_mm512_permutex2var_ps(low, even, high), _mm512_permutex2var_ps(low, odd, high),
            _mm512_permutex2var_ps(nextLow, even, nextHigh), _mm512_permutex2var_ps(nextLow, odd, nextHigh),
            pairedUp(t)};
}
template <typename Out>
constexpr auto stereoDoubleAvx512 = batchesAvx512<8, 2, stereoDouble512, Out>;

// Stereo near ratio 1/2, each input frame twice: frames first + (0 0 1 1 2 2 3 3) while the first
// position lies in the first half of its frame, first + (0 1 1 2 2 3 3 4) after. The neighbours j of
// every frame lie in the 16 samples from frame first - 1 + j on.
__attribute__((target("avx512f"))) inline Taps16 stereoHalf512(const float* buf, const __m512d* at) {
    const int first = static_cast<int>(_mm512_cvtsd_f64(at[0]));
    const bool late = _mm512_cvtsd_f64(at[0]) - first >= 0.5; // exact
    const __m512d frames =
        late ? _mm512_setr_pd(0, 1, 1, 2, 2, 3, 3, 4) : _mm512_setr_pd(0, 0, 1, 1, 2, 2, 3, 3);
    __m256 t;
    if (!patternFractions(at[0], first, frames, t)) {
        return stereoWindow512(buf, at);
    }
    const __m512i samples = late ? _mm512_setr_epi32(0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7, 8, 9)
                                 : _mm512_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7);
    const float* frame = buf + (first - 1) * 2;
    return {_mm512_permutexvar_ps(samples, _mm512_loadu_ps(frame)),
            _mm512_permutexvar_ps(samples, _mm512_loadu_ps(frame + 2)),
            _mm512_permutexvar_ps(samples, _mm512_loadu_ps(frame + 4)),
            _mm512_permutexvar_ps(samples, _mm512_loadu_ps(frame + 6)), pairedUp(t)};
}
template <typename Out>
constexpr auto stereoHalfAvx512 = batchesAvx512<8, 2, stereoHalf512, Out>;

// Mono, sixteen output frames per batch from one window of 32 input frames.
__attribute__((target("avx512f"))) inline Taps16 monoWindow512(const float* buf, const __m512d* at) {
    const __m512i one = _mm512_set1_epi32(1);
    __m256i lowWhole;
    __m256i highWhole;
    const __m256 lowT = fractions8(at[0], lowWhole);
    const __m256 highT = fractions8(at[1], highWhole);
    const __m512 t = _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lowT)), _mm256_castps_pd(highT), 1));
    const __m512i whole = _mm512_inserti64x4(_mm512_castsi256_si512(lowWhole), highWhole, 1);
    const int first = _mm256_cvtsi256_si32(lowWhole);
    const float* window = buf + first - 1;
    const __m512 low = _mm512_loadu_ps(window);
    const __m512 high = _mm512_loadu_ps(window + 16);
    const __m512i i0 = _mm512_sub_epi32(whole, _mm512_set1_epi32(first));
    const __m512i i1 = _mm512_add_epi32(i0, one);
    const __m512i i2 = _mm512_add_epi32(i1, one);
    const __m512i i3 = _mm512_add_epi32(i2, one);
    return {_mm512_permutex2var_ps(low, i0, high), _mm512_permutex2var_ps(low, i1, high),
            _mm512_permutex2var_ps(low, i2, high), _mm512_permutex2var_ps(low, i3, high), t};
}
template <typename Out>
constexpr auto monoWindowAvx512 = batchesAvx512<16, 1, monoWindow512, Out>;

// Mono near ratio 1, sixteen consecutive frames: p0..p3 are four loads from frame first - 1 on.
__attribute__((target("avx512f"))) inline Taps16 monoUnit512(const float* buf, const __m512d* at) {
    const int first = static_cast<int>(_mm512_cvtsd_f64(at[0]));
    __m256 lowT;
    __m256 highT;
    if (!consecutiveFractions(at[0], first, lowT) || !consecutiveFractions(at[1], first + 8, highT)) {
        return monoWindow512(buf, at);
    }
    const float* frame = buf + first - 1;
    const __m512 t = _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lowT)), _mm256_castps_pd(highT), 1));
    return {_mm512_loadu_ps(frame), _mm512_loadu_ps(frame + 1), _mm512_loadu_ps(frame + 2),
            _mm512_loadu_ps(frame + 3), t};
}
template <typename Out>
constexpr auto monoUnitAvx512 = batchesAvx512<16, 1, monoUnit512, Out>;

#endif

// Whether a step is close enough to `ratio` that the kernels for its pattern of frames pay: within the
// drift controller's reach of the ratio, a batch leaves the pattern once in a hundred batches or less.
inline bool near(double step, double ratio) {
    return std::fabs(step - ratio) <= ratio / 128;
}

// The widest kernel up to `widest` usable for a buffer whose positions stay below `end`: the vector
// kernels compute frame indices with 32-bit truncation, so they run only on buffers below 2^31 frames.
SimdLevel usableLevel(SimdLevel widest, double end) {
    if (widest > SimdLevel::sse && !(end < 2147483000.0)) {
        return SimdLevel::sse;
    }
    return widest;
}

// One output frame at position a, of a stream with the channel count of the caller's kernel.
inline void monoFrame(const float* buf, double a, float* out) {
    const Step s = stepAt(a);
    const float* f = buf + s.i - 1;
    *out = catmullRom(f[0], f[1], f[2], f[3], s.t);
}

inline void stereoFrame(const float* buf, double a, float* out) {
    const Step s = stepAt(a);
    const float* f = buf + (s.i - 1) * 2;
    out[0] = catmullRom(f[0], f[2], f[4], f[6], s.t);
    out[1] = catmullRom(f[1], f[3], f[5], f[7], s.t);
}

// Runs a batch kernel binade by binade from position a, stepping one frame at a time where the stride
// is not exact; the kernel is called with the limit of the current binade, and `finish` stores or
// finishes every frame.
template <int Channels, typename Batches, typename Out>
int pullInStrides(const float* buf, double end, double r, float* out, int maxFrames, double& a,
                  Batches batches, Out& finish) {
    int produced = 0;
    while (produced < maxFrames && a < end) {
        const Stride s = strideAt(a, r);
        if (s.exact) {
            produced += batches(buf, std::min(end, s.top), s.step, r, out + produced * Channels,
                                maxFrames - produced, a, finish);
            continue;
        }
        const int first = produced;
        while (produced < maxFrames && a < end && a < s.top) {
            if constexpr (Channels == 1) {
                monoFrame(buf, a, out + produced);
            } else {
                stereoFrame(buf, a, out + produced * 2);
            }
            a = a + r;
            ++produced;
        }
        finish.frames(out + first * Channels, produced - first);
    }
    return produced;
}

#if TOLVI_X86_VECTORS
// A kernel that stores its samples as they are, called as the AVX-512 ones are.
template <auto Batches>
int storedAsIs(const float* buf, double limit, double step, double r, float* out, int maxFrames,
               double& position, AsIs&) {
    return Batches(buf, limit, step, r, out, maxFrames, position);
}

// The AVX-512 kernel for a stereo stream at each step: the patterns near 1, 2 and 1/2 first.
template <typename Out>
int pullStereoAvx512(const float* buf, double end, double r, float* out, int maxFrames, double& a,
                     Out& finish) {
    // Eight frames fit one window of 16 input frames while 7 steps span at most 11 frames.
    return pullInStrides<2>(
        buf, end, r, out, maxFrames, a,
        [](const float* b, double limit, double step, double ratio, float* o, int most, double& at, Out& f) {
            if (near(step, 1.0)) {
                return stereoUnitAvx512<Out>(b, limit, step, ratio, o, most, at, f);
            }
            if (near(step, 2.0)) {
                return stereoDoubleAvx512<Out>(b, limit, step, ratio, o, most, at, f);
            }
            if (near(step, 0.5)) {
                return stereoHalfAvx512<Out>(b, limit, step, ratio, o, most, at, f);
            }
            return 7 * step <= 11 ? stereoWindowAvx512<Out>(b, limit, step, ratio, o, most, at, f)
                                  : stereoRowsAvx512<Out>(b, limit, step, ratio, o, most, at, f);
        },
        finish);
}

// pullStereoAvx512 with Gained: the stereo source's gain and peaks in the same pass.
__attribute__((target("avx512f"))) int pullStereoGainedAvx512(const float* buf, double end, double r,
                                                              float* out, int maxFrames, double& a,
                                                              float gain, std::array<float, 2>& peaks) {
    Gained finish{gain, _mm512_set1_ps(gain), _mm512_setzero_ps()};
    const int produced = pullStereoAvx512(buf, end, r, out, maxFrames, a, finish);
    peaks = finish.grown(peaks);
    return produced;
}
#endif

} // namespace

Resampler::Resampler(int channels, SimdLevel simd)
    : channels_(channels)
    , simd_(usableSimdLevel(simd)) {
    if (channels < 1) {
        throw std::invalid_argument("Resampler needs at least one channel");
    }
    reset();
}

float* Resampler::inputSpace(int frames) {
    const std::size_t need =
        usedSamples() + static_cast<std::size_t>(std::max(frames, 0)) * channels_ + kWindowSamples;
    if (buffer_.size() < need) {
        // Grown geometrically, so that the zeros a resize writes are paid for once, not on every push.
        buffer_.resize(std::max(need, 2 * buffer_.size()));
    }
    return buffer_.data() + usedSamples();
}

void Resampler::commitInput(int frames) {
    const std::size_t room = buffer_.size() - usedSamples() - kWindowSamples;
    const auto wanted = static_cast<std::size_t>(std::max(frames, 0));
    frames_ += static_cast<int64_t>(wanted * channels_ <= room ? wanted
                                                               : room / static_cast<std::size_t>(channels_));
}

void Resampler::push(const float* samples, int frames) {
    if (frames <= 0) {
        return;
    }
    std::memcpy(inputSpace(frames), samples, static_cast<size_t>(frames) * channels_ * sizeof(float));
    commitInput(frames);
}

double Resampler::pendingInputFrames(int64_t waiting) const {
    return std::max(0.0, static_cast<double>(frames_ + waiting) - position_);
}

void Resampler::discard(double frames, int64_t waiting) {
    const double available = static_cast<double>(frames_ + waiting) - position_;
    if (frames >= 0 && available - 3 >= 0) {
        position_ += std::floor(std::min(frames, available - 3));
    }
}

int64_t Resampler::skippedAhead() const {
    const double firstRead = std::floor(position_) - 1; // the first frame a pull still reads
    return firstRead > static_cast<double>(frames_) ? static_cast<int64_t>(firstRead) - frames_ : 0;
}

void Resampler::passOver(int64_t frames) {
    const int64_t passed = std::clamp<int64_t>(frames, 0, skippedAhead());
    if (passed > 0) {
        frames_ += passed;
        origin_ = frames_; // every frame stored lies before the position: none is read again
    }
}

int64_t Resampler::framesShortFor(int frames) const {
    if (frames < 1 || !(ratio_ >= 0.0) || !std::isfinite(ratio_)) {
        return 0;
    }
    // The last frame's position lies below position + frames x ratio (each step rounds by far less than
    // a frame), and a frame at position a reads up to frame a + 2: one frame more is kept for margin.
    const double reach = std::floor(position_ + static_cast<double>(frames) * ratio_) + 4;
    return std::max<int64_t>(0, static_cast<int64_t>(reach) - frames_);
}

void Resampler::reset() {
    if (buffer_.size() < static_cast<size_t>(channels_) + kWindowSamples) {
        buffer_.resize(static_cast<size_t>(channels_) + kWindowSamples);
    }
    std::fill_n(buffer_.begin(), channels_, 0.0f);
    origin_ = 0;
    frames_ = 1;
    position_ = 1.0;
}

int Resampler::pull(float* into, int maxFrames) {
    const int produced = pullFrames(into, maxFrames);
    trimConsumed();
    return produced;
}

int Resampler::pull(std::initializer_list<Destination> places) {
    int produced = 0;
    for (const Destination& place : places) {
        const int got = pullFrames(place.into, place.frames);
        produced += got;
        if (got < place.frames) {
            break; // the input ran short
        }
    }
    // Trimmed once, after them all: a trim moves the position, and the positions after it round
    // differently from those of a single pull.
    trimConsumed();
    return produced;
}

int Resampler::pullFrames(float* into, int maxFrames) {
    int produced = 0;
    if (maxFrames >= 1 && ratio_ == 1.0 && position_ == std::floor(position_)) {
        produced = copyWhole(into, maxFrames);
    } else if (maxFrames >= 1 && ratio_ >= 0.0 && std::isfinite(ratio_)) {
        double a = position_;
        switch (channels_) {
        case 1:
            produced = pullMono(into, maxFrames, a);
            break;
        case 2:
            produced = pullStereo(into, maxFrames, a);
            break;
        default:
            produced = pullAny(into, maxFrames, a);
            break;
        }
        position_ = a;
    }
    return produced;
}

int Resampler::pullScaled(float* into, int maxFrames, float gain, std::array<float, 2>& peaks) {
#if TOLVI_X86_VECTORS
    const double end = static_cast<double>(bufferedFrames() - 2);
    const bool wholeCopy = ratio_ == 1.0 && position_ == std::floor(position_);
    if (channels_ == 2 && maxFrames >= 1 && !wholeCopy && ratio_ >= 0.0 && std::isfinite(ratio_) &&
        usableLevel(simd_, end) == SimdLevel::avx512) {
        double a = position_;
        const int produced =
            pullStereoGainedAvx512(frameZero(), end, ratio_, into, maxFrames, a, gain, peaks);
        position_ = a;
        trimConsumed();
        return produced;
    }
#endif
    const int produced = pull(into, maxFrames);
    peaks = MixBus(simd_).scale(into, produced * channels_, gain, into, peaks);
    return produced;
}

// At ratio 1 from a whole position every step lands on a whole frame (t = 0), where the cubic is
// exactly p1: the output is the input frames themselves, copied in one piece.
int Resampler::copyWhole(float* out, int maxFrames) {
    const auto i = static_cast<int64_t>(position_);
    const int64_t count = std::min<int64_t>(maxFrames, bufferedFrames() - 2 - i);
    if (count <= 0) {
        return 0;
    }
    std::memcpy(out, frameZero() + i * channels_, static_cast<size_t>(count * channels_) * sizeof(float));
    position_ += static_cast<double>(count);
    return static_cast<int>(count);
}

// Each pull loop stops before frame i + 2 would lie outside the buffer. The test runs on the position
// itself (a < buffered - 2 exactly when its integer part i satisfies i + 2 < buffered), so that no
// position is ever converted to an integer before it is known to be in range.

int Resampler::pullAny(float* out, int maxFrames, double& a) const {
    const int ch = channels_;
    const double end = static_cast<double>(bufferedFrames() - 2);
    const float* buf = frameZero();
    int produced = 0;
    while (produced < maxFrames && a < end) {
        const Step s = stepAt(a);
        const float* f = buf + (s.i - 1) * ch;
        for (int c = 0; c < ch; ++c) {
            out[produced * ch + c] = catmullRom(f[c], f[ch + c], f[2 * ch + c], f[3 * ch + c], s.t);
        }
        a = a + ratio_;
        ++produced;
    }
    return produced;
}

int Resampler::pullMono(float* out, int maxFrames, double& a) const {
    const double end = static_cast<double>(bufferedFrames() - 2);
    const float* buf = frameZero();
    const double r = ratio_;
    const SimdLevel kernel = usableLevel(simd_, end);
#if TOLVI_X86_VECTORS
    AsIs asIs;
    if (kernel == SimdLevel::avx512) {
        // Sixteen frames fit one window of 32 input frames while 15 steps span at most 27 frames.
        return pullInStrides<1>(
            buf, end, r, out, maxFrames, a,
            [](const float* b, double limit, double step, double ratio, float* o, int most, double& at,
               AsIs& f) {
                if (near(step, 1.0)) {
                    return monoUnitAvx512<AsIs>(b, limit, step, ratio, o, most, at, f);
                }
                return 15 * step <= 27 ? monoWindowAvx512<AsIs>(b, limit, step, ratio, o, most, at, f)
                                       : monoAvx(b, limit, step, ratio, o, most, at);
            },
            asIs);
    }
    if (kernel == SimdLevel::avx) {
        return pullInStrides<1>(buf, end, r, out, maxFrames, a, storedAsIs<monoAvx>, asIs);
    }
#endif
    int produced = 0;
#if TOLVI_RESAMPLER_SSE
    // Four output frames at a time: each frame's four neighbours are one unaligned load, and a 4x4
    // transpose turns them into p0..p3 across the four frames.
    while (kernel >= SimdLevel::sse && produced + 4 <= maxFrames) {
        const double a1 = a + r;
        const double a2 = a1 + r;
        const double a3 = a2 + r;
        if (!(a3 < end)) {
            break; // positions only grow, so the first three are in range too; the tail finishes them
        }
        const Step s0 = stepAt(a), s1 = stepAt(a1), s2 = stepAt(a2), s3 = stepAt(a3);
        __m128 p0 = _mm_loadu_ps(buf + s0.i - 1);
        __m128 p1 = _mm_loadu_ps(buf + s1.i - 1);
        __m128 p2 = _mm_loadu_ps(buf + s2.i - 1);
        __m128 p3 = _mm_loadu_ps(buf + s3.i - 1);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const __m128 t = _mm_setr_ps(s0.t, s1.t, s2.t, s3.t);
        _mm_storeu_ps(out + produced, catmullRom4(p0, p1, p2, p3, t));
        a = a3 + r;
        produced += 4;
    }
#endif
    while (produced < maxFrames && a < end) {
        monoFrame(buf, a, out + produced);
        a = a + r;
        ++produced;
    }
    return produced;
}

int Resampler::pullStereo(float* out, int maxFrames, double& a) const {
    const double end = static_cast<double>(bufferedFrames() - 2);
    const float* buf = frameZero();
    const double r = ratio_;
    const SimdLevel kernel = usableLevel(simd_, end);
#if TOLVI_X86_VECTORS
    AsIs asIs;
    if (kernel == SimdLevel::avx512) {
        return pullStereoAvx512(buf, end, r, out, maxFrames, a, asIs);
    }
    if (kernel == SimdLevel::avx) {
        return pullInStrides<2>(buf, end, r, out, maxFrames, a, storedAsIs<stereoAvx>, asIs);
    }
#endif
    int produced = 0;
#if TOLVI_RESAMPLER_SSE
    // Two output frames at a time, lanes (L, R) of the first and (L, R) of the second: each frame's
    // four neighbours are two unaligned loads of two frames each.
    while (kernel >= SimdLevel::sse && produced + 2 <= maxFrames) {
        const double a1 = a + r;
        if (!(a1 < end)) {
            break;
        }
        const Step s0 = stepAt(a), s1 = stepAt(a1);
        const float* f0 = buf + (s0.i - 1) * 2;
        const float* f1 = buf + (s1.i - 1) * 2;
        const __m128 lo0 = _mm_loadu_ps(f0), hi0 = _mm_loadu_ps(f0 + 4);
        const __m128 lo1 = _mm_loadu_ps(f1), hi1 = _mm_loadu_ps(f1 + 4);
        const __m128 p0 = _mm_movelh_ps(lo0, lo1);
        const __m128 p1 = _mm_movehl_ps(lo1, lo0);
        const __m128 p2 = _mm_movelh_ps(hi0, hi1);
        const __m128 p3 = _mm_movehl_ps(hi1, hi0);
        const __m128 t = _mm_setr_ps(s0.t, s0.t, s1.t, s1.t);
        _mm_storeu_ps(out + produced * 2, catmullRom4(p0, p1, p2, p3, t));
        a = a1 + r;
        produced += 2;
    }
#endif
    while (produced < maxFrames && a < end) {
        stereoFrame(buf, a, out + produced * 2);
        a = a + r;
        ++produced;
    }
    return produced;
}

void Resampler::trimConsumed() {
    // The position moves back over the consumed frames only in large batches, always at the same points:
    // a move changes how the steps after it round, so it depends on the position alone, never on what the
    // buffer happens to store. A position that a discard took beyond the frames pushed so far waits until
    // they are: moved back now, it would land on the first frame still to come, and the frames it skips
    // would be played after all. It moves at the first pull that reaches them, as if none came between.
    const double d = std::floor(position_) - 1;
    if (d > static_cast<double>(kTrimThreshold) && d <= static_cast<double>(frames_)) {
        const auto remove = static_cast<int64_t>(d);
        frames_ -= remove;
        origin_ -= remove;
        position_ -= d;
    }
    dropConsumed();
}

void Resampler::dropConsumed() {
    // Frames before the one ahead of the position are never read again. They are dropped once they
    // outnumber the frames that stay several times over, so that the copy costs little per frame and a
    // buffer that is drained every block stays a few blocks long, in the nearest cache.
    const int64_t keepFrom = std::min(static_cast<int64_t>(std::floor(position_)) - 1, frames_);
    const int64_t consumed = keepFrom - origin_;
    const int64_t kept = frames_ - keepFrom;
    if (consumed < kDropFrames || (consumed < 4 * kept && consumed <= kTrimThreshold)) {
        return;
    }
    const auto from = static_cast<std::ptrdiff_t>(consumed * channels_);
    std::copy(buffer_.begin() + from, buffer_.begin() + static_cast<std::ptrdiff_t>(usedSamples()),
              buffer_.begin());
    origin_ = keepFrom;
}

} // namespace audiocore

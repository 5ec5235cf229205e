// Built with -ffp-contract=off: the interpolation is evaluated exactly as written, in 32-bit floats,
// operation by operation, so that the output is the same sample for sample on every build. The SIMD
// paths below only compute several channels or output frames side by side with the very same operations
// in the very same order.
#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TOLVI_RESAMPLER_SSE 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOLVI_RESAMPLER_AVX 1
#endif

namespace audiocore {

namespace {

// Frames consumed before the position that the buffer keeps before trimming them away.
constexpr int64_t kTrimThreshold = 8192;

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

#if TOLVI_RESAMPLER_AVX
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

// The fractions of four positions, as stepAt computes each: a - i, rounded to float. Positions are
// below 2^31 here, so the 32-bit truncation gives the same i.
__attribute__((target("avx"))) inline __m128 fractions4(double a0, double a1, double a2, double a3) {
    const __m256d a = _mm256_setr_pd(a0, a1, a2, a3);
    const __m256d whole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(a));
    return _mm256_cvtpd_ps(_mm256_sub_pd(a, whole));
}

// Stereo, four output frames per step; lanes are (L, R) of frames 0, 1 | 2, 3, the output's own order.
__attribute__((target("avx"))) int pullStereoAvx(const float* buf, double end, double r, float* out,
                                                 int maxFrames, double& position) {
    double a = position;
    int produced = 0;
    while (produced + 4 <= maxFrames) {
        const double a1 = a + r;
        const double a2 = a1 + r;
        const double a3 = a2 + r;
        if (!(a3 < end)) {
            break; // positions only grow, so the first three are in range too; the tail finishes them
        }
        const float* f0 = buf + (static_cast<int64_t>(a) - 1) * 2;
        const float* f1 = buf + (static_cast<int64_t>(a1) - 1) * 2;
        const float* f2 = buf + (static_cast<int64_t>(a2) - 1) * 2;
        const float* f3 = buf + (static_cast<int64_t>(a3) - 1) * 2;
        const __m256 lo02 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f0)), _mm_loadu_ps(f2), 1);
        const __m256 lo13 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f1)), _mm_loadu_ps(f3), 1);
        const __m256 hi02 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f0 + 4)), _mm_loadu_ps(f2 + 4), 1);
        const __m256 hi13 =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f1 + 4)), _mm_loadu_ps(f3 + 4), 1);
        const __m256 p0 = _mm256_shuffle_ps(lo02, lo13, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 p1 = _mm256_shuffle_ps(lo02, lo13, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 p2 = _mm256_shuffle_ps(hi02, hi13, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 p3 = _mm256_shuffle_ps(hi02, hi13, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128 t4 = fractions4(a, a1, a2, a3);
        const __m256 t =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(t4, t4)), _mm_unpackhi_ps(t4, t4), 1);
        _mm256_storeu_ps(out + produced * 2, catmullRom8(p0, p1, p2, p3, t));
        a = a3 + r;
        produced += 4;
    }
    position = a;
    return produced;
}

// Mono, eight output frames per step: each frame's four neighbours are one load, transposed in pairs
// of 128-bit lanes into p0..p3 across frames 0-3 | 4-7.
__attribute__((target("avx"))) int pullMonoAvx(const float* buf, double end, double r, float* out,
                                               int maxFrames, double& position) {
    double a = position;
    int produced = 0;
    while (produced + 8 <= maxFrames) {
        double at[8];
        at[0] = a;
        for (int k = 1; k < 8; ++k) {
            at[k] = at[k - 1] + r;
        }
        if (!(at[7] < end)) {
            break;
        }
        __m256 rows[4];
        for (int k = 0; k < 4; ++k) {
            const float* low = buf + static_cast<int64_t>(at[k]) - 1;
            const float* high = buf + static_cast<int64_t>(at[k + 4]) - 1;
            rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
        }
        const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
        const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
        const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
        const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
        const __m256 p0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 p1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 p2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 p3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 t = _mm256_insertf128_ps(_mm256_castps128_ps256(fractions4(at[0], at[1], at[2], at[3])),
                                              fractions4(at[4], at[5], at[6], at[7]), 1);
        _mm256_storeu_ps(out + produced, catmullRom8(p0, p1, p2, p3, t));
        a = at[7] + r;
        produced += 8;
    }
    position = a;
    return produced;
}

bool hasAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// The AVX kernels compute fractions with 32-bit truncation, so they run only on buffers below 2^31 frames.
bool avxUsable(double end) {
    return end < 2147483000.0 && hasAvx();
}
#endif

} // namespace

Resampler::Resampler(int channels)
    : channels_(channels) {
    if (channels < 1) {
        throw std::invalid_argument("Resampler needs at least one channel");
    }
    buffer_.assign(static_cast<size_t>(channels_), 0.0f);
}

void Resampler::push(const float* samples, int frames) {
    if (frames <= 0) {
        return;
    }
    buffer_.insert(buffer_.end(), samples, samples + static_cast<size_t>(frames) * channels_);
}

double Resampler::pendingInputFrames() const {
    return std::max(0.0, static_cast<double>(bufferedFrames()) - position_);
}

void Resampler::discard(double frames) {
    const double available = static_cast<double>(bufferedFrames()) - position_;
    if (frames >= 0 && available - 3 >= 0) {
        position_ += std::floor(std::min(frames, available - 3));
    }
}

void Resampler::reset() {
    buffer_.assign(static_cast<size_t>(channels_), 0.0f);
    position_ = 1.0;
}

int Resampler::pull(float* into, int maxFrames) {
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
    trimConsumed();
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
    std::memcpy(out, buffer_.data() + i * channels_, static_cast<size_t>(count * channels_) * sizeof(float));
    position_ += static_cast<double>(count);
    return static_cast<int>(count);
}

// Each pull loop stops before frame i + 2 would lie outside the buffer. The test runs on the position
// itself (a < buffered - 2 exactly when its integer part i satisfies i + 2 < buffered), so that no
// position is ever converted to an integer before it is known to be in range.

int Resampler::pullAny(float* out, int maxFrames, double& a) const {
    const int ch = channels_;
    const double end = static_cast<double>(bufferedFrames() - 2);
    const float* buf = buffer_.data();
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
    const float* buf = buffer_.data();
    const double r = ratio_;
    int produced = 0;
#if TOLVI_RESAMPLER_AVX
    if (avxUsable(end)) {
        produced = pullMonoAvx(buf, end, r, out, maxFrames, a);
    }
#endif
#if TOLVI_RESAMPLER_SSE
    // Four output frames at a time: each frame's four neighbours are one unaligned load, and a 4x4
    // transpose turns them into p0..p3 across the four frames.
    while (produced + 4 <= maxFrames) {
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
        const Step s = stepAt(a);
        const float* f = buf + s.i - 1;
        out[produced] = catmullRom(f[0], f[1], f[2], f[3], s.t);
        a = a + r;
        ++produced;
    }
    return produced;
}

int Resampler::pullStereo(float* out, int maxFrames, double& a) const {
    const double end = static_cast<double>(bufferedFrames() - 2);
    const float* buf = buffer_.data();
    const double r = ratio_;
    int produced = 0;
#if TOLVI_RESAMPLER_AVX
    if (avxUsable(end)) {
        produced = pullStereoAvx(buf, end, r, out, maxFrames, a);
    }
#endif
#if TOLVI_RESAMPLER_SSE
    // Two output frames at a time, lanes (L, R) of the first and (L, R) of the second: each frame's
    // four neighbours are two unaligned loads of two frames each.
    while (produced + 2 <= maxFrames) {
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
        const Step s = stepAt(a);
        const float* f = buf + (s.i - 1) * 2;
        out[produced * 2] = catmullRom(f[0], f[2], f[4], f[6], s.t);
        out[produced * 2 + 1] = catmullRom(f[1], f[3], f[5], f[7], s.t);
        a = a + r;
        ++produced;
    }
    return produced;
}

void Resampler::trimConsumed() {
    // Consumed frames are removed only in large batches so that the shift costs little per block.
    const double d = std::floor(position_) - 1;
    if (d > static_cast<double>(kTrimThreshold)) {
        const int64_t buffered = bufferedFrames();
        const int64_t remove = d < static_cast<double>(buffered) ? static_cast<int64_t>(d) : buffered;
        buffer_.erase(buffer_.begin(), buffer_.begin() + remove * channels_);
        position_ -= d;
    }
}

} // namespace audiocore

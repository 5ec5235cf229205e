// The arithmetic of the mix pass on interleaved stereo blocks: the sum of an output's sources with its
// gain, and a source's gain, each with the left and right peaks of what it stores. These are the loops
// that grow with sources x outputs, so they run on the widest vectors the processor has, and every width
// gives the same samples bit for bit.
#pragma once

#include "SimdLevel.h"

#include <array>
#include <cstddef>
#include <new>
#include <vector>

namespace audiocore {

// Storage on whole cache lines: the sums load every source block many times per pass, and a vector load
// that straddles two lines costs twice as much.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), alignment)); }
    void deallocate(T* items, std::size_t) { ::operator delete(items, alignment); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const {
        return true;
    }
};

using AlignedSamples = std::vector<float, CacheLineAllocator<float>>;

class MixBus {
public:
    using Peaks = std::array<float, 2>; // left, right: the largest absolute sample seen

    // Sums on `simd`'s vectors, narrowed to what this processor runs.
    explicit MixBus(SimdLevel simd = widestSimdLevel())
        : simd_(usableSimdLevel(simd)) {}

    // out[j] = (((0 + blocks[0][j]) + blocks[1][j]) + ...) x gain for the first `samples` samples, the
    // blocks added in the order given, and returns `peak` grown by the stored samples (even samples are
    // left, odd ones right). A NaN sample never becomes a peak. `out` may be one of the blocks.
    Peaks sum(const float* const* blocks, int count, int samples, float gain, float* out, Peaks peak) const;

    // out[j] = in[j] x gain, with the peaks as sum() has them; `out` may be `in`.
    Peaks scale(const float* in, int samples, float gain, float* out, Peaks peak) const;

    SimdLevel simd() const { return simd_; }

private:
    SimdLevel simd_;
};

} // namespace audiocore

// A variable-ratio four-point (Catmull-Rom) resampler of interleaved 32-bit float frames. Every stream
// between the engine's 48 kHz mix clock and a device clock passes through one. Used only by the mixer
// thread under the engine lock; allocates only when its buffer grows.
#pragma once

#include "SimdLevel.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace audiocore {

class Resampler {
public:
    // A resampler holding one silent history frame, with position 1.0 and ratio 1.0, whose kernels use
    // `simd`'s vectors (narrowed to what this processor runs). Throws std::invalid_argument when
    // channels is below 1.
    explicit Resampler(int channels, SimdLevel simd = widestSimdLevel());

    int channels() const { return channels_; }

    // Input frames advanced per output frame; set by the owner before each pull. pull() produces
    // nothing while the ratio is negative or not finite.
    double ratio() const { return ratio_; }
    void setRatio(double ratio) { ratio_ = ratio; }

    // Appends `frames` interleaved frames; nothing when frames is 0 or negative.
    void push(const float* samples, int frames);

    // Room for `frames` more interleaved frames at the end of the buffer, for a producer that writes its
    // input in place instead of pushing a copy; commitInput(k) then appends the first k of them. The room
    // stays valid until the next call that changes the resampler.
    float* inputSpace(int frames);
    void commitInput(int frames);

    // Input frames not yet consumed; never negative.
    double pendingInputFrames() const;

    // Skips up to `frames` whole input frames, always keeping at least 3 frames ahead of the position;
    // a negative or undefined request does nothing.
    void discard(double frames);

    // Writes up to maxFrames interleaved output frames into `into`; returns how many. Fewer than asked
    // means the input ran short.
    int pull(float* into, int maxFrames);

    // Room for `frames` interleaved output frames at `into`.
    struct Destination {
        float* into;
        int frames;
    };
    // As pull(), into several places in turn, each filled before the next is begun: the very frames one
    // pull of their total would make, for a ring whose free room wraps round its end. Returns how many
    // frames it made in all.
    int pull(std::initializer_list<Destination> places);

    // As pull(), for the mix's sources: every sample comes out multiplied by `gain`, each product
    // rounded on its own, and `peaks` grow by the products' magnitudes, the even samples' in peaks[0]
    // and the odd ones' in peaks[1] (a NaN grows neither): pull() then MixBus::scale() to the bit, in
    // the same pass as the resampling where the processor allows.
    int pullScaled(float* into, int maxFrames, float gain, std::array<float, 2>& peaks);

    // Back to one silent frame at position 1.0; the ratio stays.
    void reset();

    // Fractional frame index of the next output frame in the buffer, and the frames the buffer holds.
    double position() const { return position_; }
    int64_t bufferedFrames() const { return frames_; }

private:
    std::size_t usedSamples() const {
        return static_cast<std::size_t>(frames_) * static_cast<std::size_t>(channels_);
    }
    int pullFrames(float* into, int maxFrames);
    int copyWhole(float* out, int maxFrames);
    int pullMono(float* out, int maxFrames, double& a) const;
    int pullStereo(float* out, int maxFrames, double& a) const;
    int pullAny(float* out, int maxFrames, double& a) const;
    void trimConsumed();

    int channels_;
    SimdLevel simd_;
    double ratio_ = 1.0;
    // Its first frames_ x channels_ samples are the buffered frames; the rest is room. The count is kept
    // in frames, so that no pass divides by the channel count.
    std::vector<float> buffer_;
    int64_t frames_ = 0;
    double position_ = 1.0;
};

} // namespace audiocore

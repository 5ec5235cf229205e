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

    // Input frames not yet consumed, with `waiting` more that the owner will push later; never negative.
    double pendingInputFrames(int64_t waiting = 0) const;

    // Skips up to `frames` whole input frames, always keeping at least 3 frames ahead of the position;
    // a negative or undefined request does nothing. With frames `waiting` to be pushed later, it may skip
    // into them: those then pushed are skipped, whatever pulls come before them (a pull cannot reach
    // them, so it makes nothing and the skip holds).
    void discard(double frames, int64_t waiting = 0);

    // How many of the frames still to be pushed a discard skipped: no pull reads them. The owner may then
    // throw them away where they wait and call passOver() instead of pushing them.
    int64_t skippedAhead() const;
    // Counts up to skippedAhead() frames as pushed and passed over without storing them: what follows
    // comes out exactly as if they had been pushed.
    void passOver(int64_t frames);

    // How many more input frames a pull of `frames` frames reads beyond those buffered: pushing them
    // first lets it make all `frames`. 0 when it has them all, and when the ratio lets it make none.
    int64_t framesShortFor(int frames) const;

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
    // The samples stored: frames origin_ to frames_ - 1.
    std::size_t usedSamples() const {
        return static_cast<std::size_t>(frames_ - origin_) * static_cast<std::size_t>(channels_);
    }
    // Where frame 0 would be stored. The frames before origin_ were dropped, so this address may lie
    // before the buffer; it is only ever offset by the index of a stored frame.
    const float* frameZero() const {
        const auto dropped = static_cast<std::uintptr_t>(origin_ * channels_) * sizeof(float);
        return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(buffer_.data()) - dropped);
    }
    int pullFrames(float* into, int maxFrames);
    int copyWhole(float* out, int maxFrames);
    int pullMono(float* out, int maxFrames, double& a) const;
    int pullStereo(float* out, int maxFrames, double& a) const;
    int pullAny(float* out, int maxFrames, double& a) const;
    void trimConsumed();
    void dropConsumed();

    int channels_;
    SimdLevel simd_;
    double ratio_ = 1.0;
    // Frames are numbered from the buffer's first one as the position counts them; the consumed ones are
    // dropped from storage before the numbers move (see trimConsumed()). The buffer stores frames origin_
    // to frames_ - 1, interleaved, then room. Counts are kept in frames, so that no pass divides by the
    // channel count.
    std::vector<float> buffer_;
    int64_t origin_ = 0;
    int64_t frames_ = 0;
    double position_ = 1.0;
};

} // namespace audiocore

// The mix pass: drains every source into its resampler, mixes every output's bus and sends it on to
// its device or its recording. Runs on the mixer thread with the engine lock held; allocates only when
// a block, bus or scratch array must grow, which happens in the first blocks only.
#include "MixEngine.h"

#include "MixEngineRecords.h"
#include "WavError.h"

#include <CoreAudio/HostTime.h>

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace audiocore {

namespace {

constexpr int readChunkFrames = 4096;
constexpr uint64_t dropoutGraceNanos = 2'000'000'000;

// Makes `samples` hold at least `count` samples and zeroes the first `count`.
void clearPrefix(std::vector<float>& samples, std::size_t count) {
    if (samples.size() < count) {
        samples.assign(count, 0.0f);
    } else {
        std::fill_n(samples.begin(), count, 0.0f);
    }
}

void growTo(std::vector<float>& samples, std::size_t count) {
    if (samples.size() < count) {
        samples.resize(count);
    }
}

// Adding every source's block into every output's bus is the one cost that grows with sources x
// outputs, so it uses 256-bit vectors on processors that have them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVI_MIX_AVX 1
__attribute__((target("avx"))) void addIntoAvx(float* __restrict bus, const float* __restrict block,
                                               std::size_t samples) {
    for (std::size_t j = 0; j < samples; ++j) {
        bus[j] += block[j];
    }
}

bool hasAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// Multiplies an interleaved stereo block by g in place and returns the peaks grown by its samples. A
// NaN sample never becomes a peak.
__attribute__((target("avx"))) std::array<float, 2> applyGainAvx(float* bus, int frames, float g,
                                                                 std::array<float, 2> peak) {
    const __m256 gain = _mm256_set1_ps(g);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 peaks = _mm256_setzero_ps();
    const int samples = 2 * frames;
    int j = 0;
    for (; j + 8 <= samples; j += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(bus + j), gain);
        _mm256_storeu_ps(bus + j, v);
        peaks = _mm256_max_ps(_mm256_and_ps(v, magnitude), peaks); // the second operand wins over NaN
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, peaks);
    for (int k = 0; k < 8; k += 2) {
        peak[0] = std::max(peak[0], lanes[k]);
        peak[1] = std::max(peak[1], lanes[k + 1]);
    }
    for (; j < samples; j += 2) {
        bus[j] *= g;
        bus[j + 1] *= g;
        peak[0] = std::max(peak[0], std::fabs(bus[j]));
        peak[1] = std::max(peak[1], std::fabs(bus[j + 1]));
    }
    return peak;
}
#endif

std::array<float, 2> applyGain(float* bus, int frames, float g, std::array<float, 2> peak) {
#if TOLVI_MIX_AVX
    if (hasAvx()) {
        return applyGainAvx(bus, frames, g, peak);
    }
#endif
    for (int i = 0; i < frames; ++i) {
        const float l = bus[2 * i] * g;
        const float r = bus[2 * i + 1] * g;
        bus[2 * i] = l;
        bus[2 * i + 1] = r;
        peak[0] = std::max(peak[0], std::fabs(l));
        peak[1] = std::max(peak[1], std::fabs(r));
    }
    return peak;
}

void addInto(float* __restrict bus, const float* __restrict block, std::size_t samples) {
#if TOLVI_MIX_AVX
    if (hasAvx()) {
        addIntoAvx(bus, block, samples);
        return;
    }
#endif
    for (std::size_t j = 0; j < samples; ++j) {
        bus[j] += block[j];
    }
}

// The most device frames that `frames` mix frames can yield: at the device's rate, as fast as the
// controller may steer it, plus the few input frames the resampler holds back between pulls. At least
// twice the block and 8, which is what a device up to twice the mix rate needs; at most 65536, so that a
// device reporting an absurd rate cannot make the pass allocate without bound.
int deviceFramesFor(int frames, const DriftController& drift) {
    const double slowest = drift.nominalRatio() * (1.0 - drift.limit());
    const double yield = std::ceil((frames + 3) / slowest);
    return std::max(2 * frames + 8, yield < 65536.0 ? static_cast<int>(yield) : 65536);
}

bool isValidChannel(int channel, int count) {
    return channel >= 0 && channel < count;
}

// The first two entries of `chosen` that are valid channels of a device with `count` channels.
struct KeptChannels {
    std::array<int, 2> channel{0, 0};
    int count = 0;
};

KeptChannels keepValid(const std::vector<int>& chosen, int count) {
    KeptChannels kept;
    for (const int c : chosen) {
        if (kept.count < 2 && isValidChannel(c, count)) {
            kept.channel[static_cast<std::size_t>(kept.count++)] = c;
        }
    }
    return kept;
}

// A source with one chosen channel hears it on both sides; with none, left 0 and right 1 (or 0).
std::pair<int, int> sourceChannels(const std::vector<int>& chosen, int count) {
    const KeptChannels kept = keepValid(chosen, count);
    if (kept.count == 2) {
        return {kept.channel[0], kept.channel[1]};
    }
    if (kept.count == 1) {
        return {kept.channel[0], kept.channel[0]};
    }
    return {0, count >= 2 ? 1 : 0};
}

// An output with one chosen channel c plays left on c and right on c + 1 (or only left when c is the
// device's last channel).
std::pair<int, int> deviceChannels(const std::vector<int>& chosen, int count) {
    const KeptChannels kept = keepValid(chosen, count);
    const int left = kept.count > 0 ? kept.channel[0] : 0;
    const int right = kept.count == 2 ? kept.channel[1] : std::min(count - 1, left + 1);
    return {left, right};
}

} // namespace

void MixEngine::mixBlock(int frames, double dt) {
    const uint64_t now = AudioGetCurrentHostTime();
    for (const auto& source : sources_) {
        mixSource(*source, frames, dt, now);
    }
    for (const auto& output : outputs_) {
        mixOutput(*output, frames, dt);
    }
}

void MixEngine::mixSource(Source& source, int frames, double dt, uint64_t now) {
    const auto samples = static_cast<std::size_t>(frames) * busChannels;
    clearPrefix(source.block, samples);
    if (!source.input || !source.resampler) {
        return;
    }
    Resampler& resampler = *source.resampler;
    const int ch = resampler.channels();

    // Everything the input holds is drained each block; the drift controller decides how fast it goes.
    growTo(readScratch_, static_cast<std::size_t>(ch) * readChunkFrames);
    for (;;) {
        const int got = std::min(source.input->read(readScratch_.data(), readChunkFrames), readChunkFrames);
        if (got <= 0) {
            break;
        }
        resampler.push(readScratch_.data(), got);
    }

    double backlog = resampler.pendingInputFrames();
    const double target = source.input->sampleRate() * bufferSeconds;
    if (!source.primed) {
        if (backlog < target) {
            return;
        }
        source.primed = true;
    }
    const bool unsettled = !source.drift || !source.drift->smoothedFill();
    if (backlog > 2.5 * target || (backlog > 1.5 * target && unsettled)) {
        // Far too much waiting: cut back to the target at once rather than resampling it away for
        // minutes at 0.3 %.
        resampler.discard(backlog - target);
        backlog = resampler.pendingInputFrames();
        if (source.drift) {
            source.drift->reset();
        }
    }
    resampler.setRatio(source.drift ? source.drift->ratio(backlog, dt) : 1.0);

    growTo(sourceScratch_, static_cast<std::size_t>(frames) * ch);
    const int produced = resampler.pull(sourceScratch_.data(), frames);
    if (produced < frames) {
        source.primed = false;
        if (now > source.attachedAt && now - source.attachedAt > dropoutGraceNanos) {
            source.dropouts += 1;
        }
    }
    if (source.muted) {
        return;
    }

    const auto [left, right] = sourceChannels(source.channels, ch);
    const float gain = source.gain;
    float* __restrict block = source.block.data();
    const float* __restrict in = sourceScratch_.data();
    float peakLeft = source.peak[0];
    float peakRight = source.peak[1];
    for (int i = 0; i < produced; ++i) {
        const float l = in[static_cast<std::size_t>(i) * ch + left] * gain;
        const float r = in[static_cast<std::size_t>(i) * ch + right] * gain;
        block[2 * i] = l;
        block[2 * i + 1] = r;
        peakLeft = std::max(peakLeft, std::fabs(l));
        peakRight = std::max(peakRight, std::fabs(r));
    }
    source.peak = {peakLeft, peakRight};
}

void MixEngine::mixOutput(Output& output, int frames, double dt) {
    const auto samples = static_cast<std::size_t>(frames) * busChannels;
    clearPrefix(output.bus, samples);
    float* __restrict bus = output.bus.data();
    for (const auto& source : sources_) {
        if (!output.sources.contains(source->id)) {
            continue;
        }
        addInto(bus, source->block.data(), samples);
    }
    const float g = output.muted ? 0.0f : output.gain;
    output.peak = applyGain(bus, frames, g, output.peak);
    if (output.playback) {
        send(output.bus, frames, output, dt);
    } else if (output.recordState == RecorderState::recording && output.writer) {
        record(output, frames);
    }
}

void MixEngine::send(const std::vector<float>& bus, int frames, Output& output, double dt) {
    if (!output.playback || !output.drift) {
        return;
    }
    // Work on a copy of the controller and store it back, so that the output's controller only ever
    // holds a state that a complete send produced.
    DriftController drift = *output.drift;
    output.resampler.push(bus.data(), frames);
    const double target = drift.targetFrames();
    double fill = fillFrames(output);
    if (fill > 2.5 * target) {
        output.resampler.discard((fill - target) * drift.nominalRatio());
        drift.reset();
    }
    fill = fillFrames(output);
    output.resampler.setRatio(drift.ratio(fill, dt));
    output.drift = drift;

    // Pull everything the block yields so that the audio waits in the ring, where the device can reach
    // it, rather than in the resampler.
    const int most = deviceFramesFor(frames, drift);
    growTo(output.pulled, static_cast<std::size_t>(most) * busChannels);
    const int produced = output.resampler.pull(output.pulled.data(), most);
    if (produced < 1) {
        return;
    }
    const int dc = std::max(1, output.playback->channels());
    growTo(output.scratch, static_cast<std::size_t>(produced) * dc);
    const float* __restrict in = output.pulled.data();
    float* __restrict out = output.scratch.data();
    const auto [left, right] = deviceChannels(output.channels, dc);
    if (dc == 1) {
        for (int i = 0; i < produced; ++i) {
            out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
        }
    } else if (dc == 2 && left == 0 && right == 1) {
        std::copy_n(in, static_cast<std::size_t>(produced) * 2, out);
    } else {
        std::fill_n(out, static_cast<std::size_t>(produced) * dc, 0.0f);
        for (int i = 0; i < produced; ++i) {
            float* frame = out + static_cast<std::size_t>(i) * dc;
            frame[right] = in[2 * i + 1];
            frame[left] = in[2 * i]; // when left and right coincide, that channel carries left
        }
    }
    // Frames beyond the ring's free room are dropped; the controller sees the full ring next time.
    output.playback->write(out, produced);
}

void MixEngine::record(Output& output, int frames) {
    try {
        output.writer->append(output.bus.data(), frames);
        output.recordedFrames += frames;
    } catch (const WavError& error) {
        // The writer keeps the file valid up to the last good block; resuming tries again.
        output.recordState = RecorderState::paused;
        problem_ = "Recording paused: " + error.description();
    }
}

} // namespace audiocore

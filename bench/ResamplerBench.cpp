// Stereo output frames per second, each resampler fed the same 1024-frame input blocks at a fixed ratio
// (input frames per output frame, as Resampler counts it) and drained completely after each block.
//
// The ratios are the exact ones of common rate pairs and the ones the drift controller really produces:
// the nominal ratio times 1 +- 300 ppm for 44.1 -> 48 kHz and 24 -> 48 kHz, and 1 + 50 ppm near unity.
// The exact ratios flatter some peers: at 1:2 speexdsp's table of filter phases holds every phase it will
// ever need (a precomputed polyphase path), and at 1:1 the engine's resampler only copies. A drifting
// ratio never repeats a phase, so it takes every resampler's general path; those are the ratios the engine
// runs at, and the goals hold there.
#include "RatioReport.h"
#include "Resampler.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kBlock = 1024;
constexpr int kSourceFrames = 1 << 16;

struct Rates {
    const char* name;
    int in;
    int out;
    int ppm = 0; // the drift controller's correction: the ratio is in / out x (1 + ppm / 1e6)
    double ratio() const { return static_cast<double>(in) / out * (1.0 + ppm / 1e6); }
    bool drifting() const { return ppm != 0; }
};
const Rates kRates[] = {{"1.0", 48000, 48000},
                        {"44100/48000", 44100, 48000},
                        {"48000/44100", 48000, 44100},
                        {"0.5", 24000, 48000},
                        {"1.0+50ppm", 48000, 48000, +50},
                        {"44100/48000+300ppm", 44100, 48000, +300},
                        {"44100/48000-300ppm", 44100, 48000, -300},
                        {"0.5+300ppm", 24000, 48000, +300},
                        {"0.5-300ppm", 24000, 48000, -300}};

const std::vector<float>& source() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(static_cast<size_t>(kSourceFrames) * kChannels);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        for (size_t k = 0; k < s.size(); ++k) {
            s[k] = 0.5f * std::sin(0.003f * static_cast<float>(k / kChannels)) + noise(random);
        }
        return s;
    }();
    return samples;
}

// Feeds block after block of the source, wrapping around it.
struct Feed {
    int next = 0;
    const float* block() {
        const float* p = source().data() + static_cast<size_t>(next) * kChannels;
        next = (next + kBlock) % kSourceFrames;
        return p;
    }
};

int outputCapacity(const Rates& rates) {
    return static_cast<int>(kBlock / rates.ratio()) + 64;
}

void tolvi(benchmark::State& state, Rates rates) {
    audiocore::Resampler resampler(kChannels);
    resampler.setRatio(rates.ratio());
    std::vector<float> out(static_cast<size_t>(outputCapacity(rates)) * kChannels);
    Feed feed;
    int64_t frames = 0;
    for (auto _ : state) {
        resampler.push(feed.block(), kBlock);
        frames += resampler.pull(out.data(), outputCapacity(rates));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(frames);
}

// The simplest streaming resampler: two-point linear interpolation, same buffering as Resampler.
struct LinearResampler {
    std::vector<float> buffer = std::vector<float>(kChannels, 0.0f);
    double position = 1.0;
    double ratio = 1.0;

    void push(const float* samples, int frames) {
        buffer.insert(buffer.end(), samples, samples + frames * kChannels);
    }
    int pull(float* out, int max) {
        const auto buffered = static_cast<int64_t>(buffer.size() / kChannels);
        int produced = 0;
        double a = position;
        while (produced < max) {
            const auto i = static_cast<int64_t>(a);
            if (i + 1 >= buffered) {
                break;
            }
            const float t = static_cast<float>(a - static_cast<double>(i));
            const float* f = buffer.data() + i * kChannels;
            out[produced * 2] = f[0] + (f[2] - f[0]) * t;
            out[produced * 2 + 1] = f[1] + (f[3] - f[1]) * t;
            a += ratio;
            ++produced;
        }
        position = a;
        const auto d = static_cast<int64_t>(position) - 1;
        if (d > 8192) {
            buffer.erase(buffer.begin(), buffer.begin() + d * kChannels);
            position -= static_cast<double>(d);
        }
        return produced;
    }
};

void linear(benchmark::State& state, Rates rates) {
    LinearResampler resampler;
    resampler.ratio = rates.ratio();
    std::vector<float> out(static_cast<size_t>(outputCapacity(rates)) * kChannels);
    Feed feed;
    int64_t frames = 0;
    for (auto _ : state) {
        resampler.push(feed.block(), kBlock);
        frames += resampler.pull(out.data(), outputCapacity(rates));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(frames);
}

void srcLinear(benchmark::State& state, Rates rates) {
    int error = 0;
    SRC_STATE* src = src_new(SRC_LINEAR, kChannels, &error);
    std::vector<float> out(static_cast<size_t>(outputCapacity(rates)) * kChannels);
    Feed feed;
    int64_t frames = 0;
    for (auto _ : state) {
        SRC_DATA data{};
        data.data_in = feed.block();
        data.input_frames = kBlock;
        data.data_out = out.data();
        data.output_frames = outputCapacity(rates);
        data.src_ratio = 1.0 / rates.ratio();
        src_process(src, &data);
        frames += data.output_frames_gen;
        benchmark::DoNotOptimize(out.data());
    }
    src_delete(src);
    state.SetItemsProcessed(frames);
}

// speexdsp takes a ratio as a fraction of 32-bit integers; the nominal rates set its filter's cutoff.
void speexQ0(benchmark::State& state, Rates rates) {
    uint64_t num = static_cast<uint64_t>(rates.in) * static_cast<uint64_t>(1'000'000 + rates.ppm);
    uint64_t den = static_cast<uint64_t>(rates.out) * 1'000'000;
    const uint64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    if (num > UINT32_MAX || den > UINT32_MAX) {
        state.SkipWithError("the ratio does not fit speexdsp's fraction");
        return;
    }
    int error = 0;
    SpeexResamplerState* speex = speex_resampler_init_frac(
        kChannels, static_cast<spx_uint32_t>(num), static_cast<spx_uint32_t>(den),
        static_cast<spx_uint32_t>(rates.in), static_cast<spx_uint32_t>(rates.out), 0, &error);
    std::vector<float> out(static_cast<size_t>(outputCapacity(rates)) * kChannels);
    Feed feed;
    int64_t frames = 0;
    for (auto _ : state) {
        spx_uint32_t inLength = kBlock;
        auto outLength = static_cast<spx_uint32_t>(outputCapacity(rates));
        speex_resampler_process_interleaved_float(speex, feed.block(), &inLength, out.data(), &outLength);
        frames += outLength;
        benchmark::DoNotOptimize(out.data());
    }
    speex_resampler_destroy(speex);
    state.SetItemsProcessed(frames);
}

void soxrQuick(benchmark::State& state, Rates rates) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
    soxr_t soxr =
        soxr_create(rates.in * (1.0 + rates.ppm / 1e6), rates.out, kChannels, &error, &io, &quality, nullptr);
    std::vector<float> out(static_cast<size_t>(outputCapacity(rates)) * kChannels);
    Feed feed;
    int64_t frames = 0;
    for (auto _ : state) {
        size_t used = 0, produced = 0;
        soxr_process(soxr, feed.block(), kBlock, &used, out.data(),
                     static_cast<size_t>(outputCapacity(rates)), &produced);
        frames += static_cast<int64_t>(produced);
        benchmark::DoNotOptimize(out.data());
    }
    soxr_delete(soxr);
    state.SetItemsProcessed(frames);
}

std::string name(const Rates& rates, const char* who) {
    return std::string("resample/") + rates.name + "/" + who;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<benchratios::Ratio> ratios;
    for (const Rates& rates : kRates) {
        benchmark::RegisterBenchmark(name(rates, "tolvi").c_str(), tolvi, rates);
        benchmark::RegisterBenchmark(name(rates, "plain_linear").c_str(), linear, rates);
        benchmark::RegisterBenchmark(name(rates, "src_linear").c_str(), srcLinear, rates);
        benchmark::RegisterBenchmark(name(rates, "soxr_quick").c_str(), soxrQuick, rates);
        benchmark::RegisterBenchmark(name(rates, "speexdsp_q0").c_str(), speexQ0, rates);
        const std::string at = std::string(" at ") + rates.name;
        // At a drifting ratio the goals are the engine's: 8x speexdsp and no slower than plain linear.
        const bool drifting = rates.drifting();
        ratios.push_back({"tolvi / SRC_LINEAR" + at, name(rates, "tolvi"), name(rates, "src_linear"), 2.0});
        ratios.push_back({"tolvi / soxr quick" + at, name(rates, "tolvi"), name(rates, "soxr_quick"), 1.5});
        ratios.push_back({"tolvi / speexdsp q0" + at, name(rates, "tolvi"), name(rates, "speexdsp_q0"),
                          drifting ? 8.0 : 4.0});
        ratios.push_back({"tolvi / plain linear" + at, name(rates, "tolvi"), name(rates, "plain_linear"),
                          drifting ? 1.0 : 1.0 / 1.5});
    }
    return benchratios::runWithRatios(argc, argv, ratios);
}

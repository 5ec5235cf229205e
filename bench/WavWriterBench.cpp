// Appends 10 ms blocks of 48 kHz stereo, as the mixer does, to files in /dev/shm. The counter
// "realtime" is seconds of audio written per second of CPU (so 1000 means a thousand times real time).
// Every 60 s of audio the file is finished and a new one started, outside the timing.
#include "RatioReport.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlockFrames = 480;
constexpr int kBlocksPerFile = 60 * kRate / kBlockFrames;

fs::path scratchPath(const char* what) {
    return fs::path("/dev/shm") / ("tolvi-bench-" + std::to_string(getpid()) + "-" + what + ".wav");
}

std::vector<float> block() {
    std::vector<float> samples(kBlockFrames * kChannels);
    for (size_t k = 0; k < samples.size(); ++k) {
        samples[k] = 0.8f * std::sin(0.0123f * static_cast<float>(k));
    }
    return samples;
}

void reportRealtime(benchmark::State& state, int64_t frames) {
    state.SetItemsProcessed(frames);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void wavWriter(benchmark::State& state, audiocore::SampleFormat format) {
    const fs::path path = scratchPath(audiocore::rawValue(format).data());
    const std::vector<float> samples = block();
    fs::remove(path);
    auto writer = std::make_unique<audiocore::WavWriter>(path, kRate, kChannels, format);
    int blocks = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        writer->append(samples.data(), kBlockFrames);
        frames += kBlockFrames;
        if (++blocks == kBlocksPerFile) {
            state.PauseTiming();
            writer.reset();
            fs::remove(path);
            writer = std::make_unique<audiocore::WavWriter>(path, kRate, kChannels, format);
            blocks = 0;
            state.ResumeTiming();
        }
    }
    writer.reset();
    fs::remove(path);
    reportRealtime(state, frames);
}

// The floor: the same blocks as raw floats with plain buffered fwrite, no conversion and no header.
void rawFwrite(benchmark::State& state) {
    const fs::path path = scratchPath("raw");
    const std::vector<float> samples = block();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    int blocks = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        std::fwrite(samples.data(), sizeof(float), samples.size(), file);
        frames += kBlockFrames;
        if (++blocks == kBlocksPerFile) {
            state.PauseTiming();
            std::fclose(file);
            file = std::fopen(path.c_str(), "wb");
            blocks = 0;
            state.ResumeTiming();
        }
    }
    std::fclose(file);
    fs::remove(path);
    reportRealtime(state, frames);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("wav/int24", wavWriter, audiocore::SampleFormat::int24);
    benchmark::RegisterBenchmark("wav/float32", wavWriter, audiocore::SampleFormat::float32);
    benchmark::RegisterBenchmark("wav/raw_fwrite_float", rawFwrite);
    return benchratios::runWithRatios(
        argc, argv,
        {{"int24: times real time", "wav/int24", "", 1000, "realtime"},
         {"float32: times real time", "wav/float32", "", 1000, "realtime"},
         {"int24 / raw fwrite of floats", "wav/int24", "wav/raw_fwrite_float", 0, "realtime"},
         {"float32 / raw fwrite of floats", "wav/float32", "wav/raw_fwrite_float", 0, "realtime"}});
}

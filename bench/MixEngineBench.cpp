// The mix engine's cost per second of audio: 16 sources at mixed rates (44.1, 48 and 96 kHz) into 16
// device outputs at mixed rates with every source connected to every output, next to
// - 1 source into 1 output, and the same 16 x 16 without cables (how the cost grows with sources x
//   outputs, and what one cable costs);
// - the 16 x 16 in which no two outputs hear the same sources (each misses one), so that no output can
//   share another's sum;
// - the 16 x 16 at the mixer thread's own rhythm: one pass of 144 frames every 3 ms of real time, with
//   the core's own caches emptied between passes as the other threads of the program empty them;
// - the bare resampling the same streams need at the drifting ratios the engine runs (what the engine
//   adds around its resamplers).
// The engine runs its real mix pass and send; inputs and playbacks are lean fakes (a copy from a table as
// a capture ring read copies, a ring that lends its free room as a device's ring does) paced by a manual
// uptime clock, so no device thread competes for the core. Each fake device's clock runs a few ppm off its
// nominal rate, as real devices' clocks do, so that every stream's drift controller steers it: with perfect
// clocks a 48 kHz device's stream settles on a ratio of exactly 1, which only copies and which the engine
// never meets.
#include "MixEngine.h"
#include "RatioReport.h"
#include "Resampler.h"

#include <CoreAudio/HostTime.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using audiocore::MixEngine;

constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
constexpr uint64_t kPassNanos = 3'000'000; // the mixer thread's pace
constexpr int kPassFrames = 144;           // what a pass mixes at that pace
constexpr int kPassesPerIteration = 100;   // 0.3 s of audio

// How far each fake device's clock runs off its nominal rate, in ppm: sources take them in order,
// outputs from the sixth on, negated.
constexpr double kClockPPM[] = {+23, -31, +12, -8, +37, -19, +5, -27, +16, -35, +29, -14, +9, -22, +33, -6};
double clockPPM(int device) {
    return kClockPPM[static_cast<std::size_t>(device) % std::size(kClockPPM)];
}

std::atomic<uint64_t> benchNow{1'000'000'000};
UInt64 readBenchClock() {
    return benchNow.load(std::memory_order_relaxed);
}

// Delivers what its clock says is due by copying from a table, like a capture ring read, and keeps what
// is due until it is read, as the ring does. The frames a ring read takes were written by the device's
// callback a few milliseconds before and are still in the cache; a table of 2048 frames stays there too,
// where a long one would make every read a trip to memory that no real capture pays.
class TableInput final : public audiocore::MixInput {
public:
    TableInput(double rate, double ppm)
        : rate_(rate)
        , framesPerNano_(rate * (1 + ppm / 1e6) / 1e9)
        , table_(2048 * 2) {
        for (std::size_t i = 0; i < table_.size(); ++i) {
            table_[i] = 0.25f * static_cast<float>(std::sin(static_cast<double>(i / 2) * 0.0571));
        }
    }
    double sampleRate() const override { return rate_; }
    int channels() const override { return 2; }
    void start() override {}
    // What its clock says has arrived and was not read yet, as a capture ring keeps it.
    int64_t waitingFrames() const override {
        return std::max<int64_t>(
            0, static_cast<int64_t>(static_cast<double>(readBenchClock() - origin_) * framesPerNano_) -
                   delivered_);
    }
    int read(float* into, int maxFrames) override {
        const int count = static_cast<int>(std::clamp<int64_t>(waitingFrames(), 0, maxFrames));
        const std::size_t frames = table_.size() / 2;
        for (int done = 0; done < count;) {
            const std::size_t at = static_cast<std::size_t>(delivered_ + done) % frames;
            const int piece = static_cast<int>(std::min<std::size_t>(count - done, frames - at));
            std::memcpy(into + 2 * done, table_.data() + 2 * at, sizeof(float) * 2 * piece);
            done += piece;
        }
        delivered_ += count;
        return count;
    }
    void close() override {}

private:
    double rate_;
    double framesPerNano_; // the device's own clock
    std::vector<float> table_;
    uint64_t origin_ = readBenchClock();
    int64_t delivered_ = 0;
};

// A two-second playback ring that a device would drain at its rate; play() stands for the device. The
// engine makes a stereo device's frames in the ring's room; write() is what it copies for any other.
class RingPlayback final : public audiocore::MixPlayback {
public:
    RingPlayback(double rate, double ppm)
        : rate_(rate)
        , framesPerNano_(rate * (1 + ppm / 1e6) / 1e9)
        , ring_(static_cast<std::size_t>(rate) * 2 * 2) {}
    double sampleRate() const override { return rate_; }
    int channels() const override { return 2; }
    // Copies in what fits of `samples`, through the same room as the engine's frames made in place.
    int write(const float* samples, int frames) override {
        const audiocore::PlaybackRoom space = room();
        const int first = std::clamp(frames, 0, space.firstFrames);
        const int second = std::clamp(frames - first, 0, space.secondFrames);
        std::memcpy(space.first, samples, sizeof(float) * 2 * static_cast<std::size_t>(first));
        std::memcpy(space.second, samples + 2 * first, sizeof(float) * 2 * static_cast<std::size_t>(second));
        return commit(first + second);
    }
    // Lends its free room as the device ring does: up to the ring's end, then from its start.
    audiocore::PlaybackRoom room() override {
        const uint64_t at = written_ % capacity();
        const uint64_t first = std::min(freeFrames(), capacity() - at);
        return {true, ring_.data() + 2 * at, static_cast<int>(first), ring_.data(),
                static_cast<int>(freeFrames() - first)};
    }
    int commit(int frames) override {
        const int count =
            static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(std::max(frames, 0)), freeFrames()));
        written_ += static_cast<uint64_t>(count);
        return count;
    }
    uint64_t queuedFrames() const override { return written_ - played_; }
    uint64_t underruns() const override { return 0; }
    void close() override {}
    void play() {
        const auto due =
            static_cast<uint64_t>(static_cast<double>(readBenchClock() - origin_) * framesPerNano_);
        played_ = std::min(written_, std::max(played_, due));
    }

private:
    uint64_t capacity() const { return ring_.size() / 2; }
    uint64_t freeFrames() const { return capacity() - (written_ - played_); }

    double rate_;
    double framesPerNano_; // the device's own clock
    std::vector<float> ring_;
    uint64_t written_ = 0;
    uint64_t played_ = 0;
    uint64_t origin_ = readBenchClock();
};

enum class Cables {
    none,
    all,       // every source into every output
    allButOne, // output o hears every source but source o: no two outputs hear the same sources
};

// An engine with `sources` x `outputs` on the bench clock, settled: inputs primed, buffers grown.
class MixRig {
public:
    MixRig(int sources, int outputs, Cables cables) {
        coreaudio::installUptimeClock(&readBenchClock);
        std::vector<audiocore::Uuid> sourceIDs;
        for (int i = 0; i < sources; ++i) {
            sourceIDs.push_back(
                engine_.addSource("in", std::make_shared<TableInput>(kRates[i % 3], clockPPM(i))));
        }
        for (int o = 0; o < outputs; ++o) {
            auto playback = std::make_shared<RingPlayback>(kRates[(o + 1) % 3], -clockPPM(o + 5));
            const audiocore::Uuid id = engine_.addOutput("out", playback);
            playbacks_.push_back(playback);
            for (int i = 0; i < sources; ++i) {
                if (cables == Cables::all || (cables == Cables::allButOne && i != o % sources)) {
                    engine_.connect(sourceIDs[static_cast<std::size_t>(i)], id);
                }
            }
        }
        engine_.startWithoutThread();
        for (int i = 0; i < 1000; ++i) {
            pass();
        }
    }
    ~MixRig() {
        engine_.stop();
        coreaudio::installUptimeClock(nullptr);
    }
    MixRig(const MixRig&) = delete;
    MixRig& operator=(const MixRig&) = delete;

    // The devices play what 3 ms of their clocks asks, then the engine mixes the 144 frames due.
    void pass() {
        benchNow += kPassNanos;
        for (auto& p : playbacks_) {
            p->play();
        }
        engine_.runPass();
    }

private:
    MixEngine engine_;
    std::vector<std::shared_ptr<RingPlayback>> playbacks_;
};

void reportRealtime(benchmark::State& state, int64_t frames) {
    state.SetItemsProcessed(frames);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
}

// The engine's mix pass in a tight loop.
void mixEngine(benchmark::State& state, int sources, int outputs, Cables cables) {
    MixRig rig(sources, outputs, cables);
    int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPassesPerIteration; ++i) {
            rig.pass();
        }
        frames += kPassesPerIteration * kPassFrames;
    }
    reportRealtime(state, frames);
}

uint64_t threadCpuNanos() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

// What two readings of the thread's CPU clock cost, taken off every measured pass.
uint64_t clockCost() {
    uint64_t least = UINT64_MAX;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t start = threadCpuNanos();
        least = std::min(least, threadCpuNanos() - start);
    }
    return least;
}

// Writes every cache line of `bytes`, twice the core's own caches (1 MB of L2 here), which pushes the
// mixer's data out of them into the shared L3, as the device threads, the window and the rest of the
// program do between two passes of the mixer thread.
void evictCaches(std::vector<unsigned char>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += 64) {
        bytes[i] += 1;
    }
    benchmark::DoNotOptimize(bytes.data());
}

// The same 16 x 16 at the mixer thread's rhythm: a pass every 3 ms of real time, caches cold at its
// start. Only the passes' CPU time counts; "realtime" is seconds of audio per CPU second as in the tight
// loop, so that the two compare directly.
void mixAtRhythm(benchmark::State& state) {
    MixRig rig(16, 16, Cables::all);
    std::vector<unsigned char> evictor(2 << 20);
    const uint64_t overhead = clockCost();
    uint64_t cpuNanos = 0;
    int64_t frames = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kPassesPerIteration; ++i) {
            next += std::chrono::nanoseconds(kPassNanos);
            std::this_thread::sleep_until(next);
            evictCaches(evictor);
            const uint64_t start = threadCpuNanos();
            rig.pass();
            const uint64_t spent = threadCpuNanos() - start;
            cpuNanos += spent > overhead ? spent - overhead : 0;
        }
        frames += kPassesPerIteration * kPassFrames;
    }
    const double audioSeconds = static_cast<double>(frames) / 48000.0;
    state.counters["realtime"] = audioSeconds / (static_cast<double>(cpuNanos) / 1e9);
    state.counters["us_per_pass"] =
        static_cast<double>(cpuNanos) / 1e3 / static_cast<double>(frames / kPassFrames);
}

// The floor: only the resampling the same streams need, each source once to 48 kHz and each output's
// bus once to its device rate, with no mixing, channel mapping, metering or drift control. The ratios
// are those the engine's drift controllers settle on for the same devices, whose clocks run a few ppm
// off: a ratio of exactly 1 would only copy, which the engine never does.
void resampleOnly(benchmark::State& state, int sources, int outputs) {
    std::vector<audiocore::Resampler> in;
    std::vector<audiocore::Resampler> out;
    std::vector<double> inRates;
    std::vector<double> outRates;
    for (int i = 0; i < sources; ++i) {
        in.emplace_back(2);
        inRates.push_back(kRates[i % 3]);
        in.back().setRatio(kRates[i % 3] * (1 + clockPPM(i) / 1e6) / 48000.0);
    }
    for (int o = 0; o < outputs; ++o) {
        out.emplace_back(2);
        outRates.push_back(kRates[(o + 1) % 3]);
        out.back().setRatio(48000.0 / (kRates[(o + 1) % 3] * (1 - clockPPM(o + 5) / 1e6)));
    }
    std::vector<float> block(2 * 512, 0.1f);
    std::vector<float> pulled(2 * 600);
    int64_t frames = 0;
    double carryIn[16] = {};
    double carryOut[16] = {};
    for (auto _ : state) {
        for (int p = 0; p < kPassesPerIteration; ++p) {
            for (int i = 0; i < sources; ++i) {
                carryIn[i] += inRates[i] * 0.003;
                const int n = static_cast<int>(carryIn[i]);
                carryIn[i] -= n;
                in[i].push(block.data(), n);
                benchmark::DoNotOptimize(in[i].pull(pulled.data(), kPassFrames));
            }
            for (int o = 0; o < outputs; ++o) {
                out[o].push(block.data(), kPassFrames);
                carryOut[o] += outRates[o] * 0.003;
                const int n = static_cast<int>(carryOut[o]);
                carryOut[o] -= n;
                benchmark::DoNotOptimize(out[o].pull(pulled.data(), n));
            }
        }
        frames += kPassesPerIteration * kPassFrames;
    }
    reportRealtime(state, frames);
}

// The rhythm case's name as the run reports it, with its fixed count of iterations.
const char* const kRhythm = "mix/16x16_at_pass_rhythm/iterations:10";

// CPU microseconds per second of audio, from a benchmark's real-time factor.
double microsPerSecond(const benchratios::CounterLookup& counter, const std::string& benchmark) {
    return 1e6 / counter(benchmark, "realtime");
}

void printCosts(const benchratios::CounterLookup& counter) {
    const double full = microsPerSecond(counter, "mix/16x16");
    const double bare = microsPerSecond(counter, "mix/16x16_no_cables");
    const double distinct = microsPerSecond(counter, "mix/16x16_distinct_feeds");
    const double rhythm = microsPerSecond(counter, kRhythm);
    std::printf("\nCPU time per second of audio (same run):\n");
    std::printf("  %-48s %9.1f us\n", "1 x 1", microsPerSecond(counter, "mix/1x1"));
    std::printf("  %-48s %9.1f us\n", "16 x 16, no cables", bare);
    std::printf("  %-48s %9.1f us\n", "16 x 16, 256 cables", full);
    std::printf("  %-48s %9.1f us\n", "16 x 16, 240 cables, no two outputs alike", distinct);
    // Outputs that hear the same sources share their sum, so that only the second figure is what a
    // cable of its own costs.
    std::printf("  %-48s %9.2f us\n", "one cable: (256 cables - none) / 256", (full - bare) / 256.0);
    std::printf("  %-48s %9.2f us\n", "one cable, outputs unalike: (240 - none) / 240",
                (distinct - bare) / 240.0);
    std::printf("  %-48s %9.1f us = %.2f %% of a core\n", "16 x 16 at the pass rhythm, caches cold", rhythm,
                rhythm / 1e4);
    std::printf("  %-48s %9.1f us\n", "  per pass of 144 frames", counter(kRhythm, "us_per_pass"));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("mix/16x16", mixEngine, 16, 16, Cables::all);
    benchmark::RegisterBenchmark("mix/16x16_no_cables", mixEngine, 16, 16, Cables::none);
    benchmark::RegisterBenchmark("mix/16x16_distinct_feeds", mixEngine, 16, 16, Cables::allButOne);
    benchmark::RegisterBenchmark("mix/1x1", mixEngine, 1, 1, Cables::all);
    // Ten iterations of 100 passes: 3 s of real time.
    benchmark::RegisterBenchmark("mix/16x16_at_pass_rhythm", mixAtRhythm)->Iterations(10);
    benchmark::RegisterBenchmark("resample_only/16x16", resampleOnly, 16, 16);
    benchmark::RegisterBenchmark("resample_only/1x1", resampleOnly, 1, 1);
    return benchratios::runWithRatios(
        argc, argv,
        {{"16x16: seconds of audio per CPU second", "mix/16x16", "", 400, "realtime"},
         {"16x16, no two outputs alike: the same", "mix/16x16_distinct_feeds", "", 0, "realtime"},
         {"1x1: seconds of audio per CPU second", "mix/1x1", "", 0, "realtime"},
         {"1x1 cost / 16x16 cost (256 cables vs 1)", "mix/1x1", "mix/16x16", 0, "realtime"},
         {"16x16 at the pass rhythm: cost / tight loop", "mix/16x16", kRhythm, 0, "realtime"},
         {"16x16: bare resampling / engine (engine share)", "resample_only/16x16", "mix/16x16", 0,
          "realtime"},
         {"1x1: bare resampling / engine", "resample_only/1x1", "mix/1x1", 0, "realtime"}},
        printCosts);
}

// How long the main thread waits for the engine lock while the mixer runs a patch larger than it can
// mix in real time: 64 test tones into 64 outputs with every cable (4,096), and 1,000 test tones into
// one output. The main thread does what the model's tick does, a snapshot every 1/30 s, and times each
// call (the wait for the lock and the copy), for three seconds of real time; the worst wait is also
// given for the last two seconds alone (settled_worst_ms), once the mixer's buffers have grown:
//
// - mixer: the engine's own mixer thread, which hands the lock over between blocks;
// - whole_pass (the peer): a thread of the benchmark running the same passes through runPass(), which
//   holds the lock for a whole pass as the mixer thread did before.
//
// Also: how much of the audio the mixer had to skip, and how long stop() takes (quitting) at each size.
// The outputs are bare rings that are always 40 ms full. Run it pinned (taskset -c N,M); it prints the
// cores.
#include "MixEngine.h"
#include "RatioReport.h"
#include "SteadyPlayback.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using audiocore::MixEngine;
using audiocore::Uuid;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::microseconds(33'333);
constexpr auto kSpan = std::chrono::seconds(3);
constexpr auto kWarmUp = std::chrono::seconds(1);

using benchdevices::SteadyPlayback;

void buildPatch(MixEngine& engine, int sources, int outputs) {
    std::vector<Uuid> tones;
    for (int s = 0; s < sources; ++s) {
        tones.push_back(engine.addTone(200.0 + s, -40));
    }
    for (int o = 0; o < outputs; ++o) {
        const Uuid output = engine.addOutput("out " + std::to_string(o), std::make_shared<SteadyPlayback>());
        for (const Uuid& tone : tones) {
            engine.connect(tone, output);
        }
    }
}

void lockWait(benchmark::State& state, int sources, int outputs, bool wholePass) {
    for (auto _ : state) {
        auto engine = std::make_unique<MixEngine>();
        buildPatch(*engine, sources, outputs);
        std::atomic<bool> passing{true};
        std::thread peer;
        if (wholePass) {
            engine->startWithoutThread();
            peer = std::thread([&] {
                while (passing.load()) {
                    engine->runPass();
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
            });
        } else {
            engine->start();
        }
        audiocore::MixSnapshot report;
        std::vector<double> waits;
        double settledWorst = 0; // after the first second, in which the mixer's buffers grow
        const auto start = Clock::now();
        for (auto next = start + kTick; Clock::now() < start + kSpan; next += kTick) {
            std::this_thread::sleep_until(next);
            const auto before = Clock::now();
            engine->snapshot(report);
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            if (before - start > kWarmUp) {
                settledWorst = std::max(settledWorst, waits.back());
            }
        }
        const double span = std::chrono::duration<double>(Clock::now() - start).count();
        const auto stopping = Clock::now();
        engine->stop();
        const double stopMS = std::chrono::duration<double, std::milli>(Clock::now() - stopping).count();
        passing = false;
        if (peer.joinable()) {
            peer.join();
        }
        engine->snapshot(report);
        const auto quitting = Clock::now();
        engine.reset();
        const double destroyMS = std::chrono::duration<double, std::milli>(Clock::now() - quitting).count();

        std::sort(waits.begin(), waits.end());
        state.counters["worst_wait_ms"] = waits.back();
        state.counters["settled_worst_ms"] = settledWorst;
        state.counters["p99_wait_ms"] = waits[waits.size() * 99 / 100];
        state.counters["median_wait_ms"] = waits[waits.size() / 2];
        state.counters["skipped_percent"] = static_cast<double>(report.droppedFrames) / (span * 48000) * 100;
        state.counters["stop_ms"] = stopMS;
        state.counters["destroy_ms"] = destroyMS;
    }
}

void BM_LockWait(benchmark::State& state) {
    const bool wholePass = state.range(2) != 0;
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)) +
                   (wholePass ? " whole_pass" : " mixer"));
    lockWait(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), wholePass);
}
BENCHMARK(BM_LockWait)
    ->Args({64, 64, 0})
    ->Args({64, 64, 1})
    ->Args({1000, 1, 0})
    ->Args({1000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchratios::runWithRatios(
        argc, argv,
        {{"64x64: worst wait, whole pass / mixer", "BM_LockWait/64/64/1/iterations:1/real_time",
          "BM_LockWait/64/64/0/iterations:1/real_time", 0, "worst_wait_ms"},
         {"1000 tones: worst wait, whole pass / mixer", "BM_LockWait/1000/1/1/iterations:1/real_time",
          "BM_LockWait/1000/1/0/iterations:1/real_time", 0, "worst_wait_ms"},
         {"1000 tones: settled worst wait, whole pass / mixer", "BM_LockWait/1000/1/1/iterations:1/real_time",
          "BM_LockWait/1000/1/0/iterations:1/real_time", 0, "settled_worst_ms"},
         {"1000 tones: mixer's settled worst wait, ms", "BM_LockWait/1000/1/0/iterations:1/real_time", "", 0,
          "settled_worst_ms", 0, "ms"},
         {"64x64: stop, ms", "BM_LockWait/64/64/0/iterations:1/real_time", "", 0, "stop_ms", 2000, "ms"},
         {"1000 tones: stop, ms", "BM_LockWait/1000/1/0/iterations:1/real_time", "", 0, "stop_ms", 2000,
          "ms"}});
}

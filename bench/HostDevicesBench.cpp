// What the simulated Mac's devices cost while they run: 32 hardware devices (16 inputs and 16 outputs,
// as the program's 16 x 16 world has them) each with one started I/O procedure of a client, for a
// fixed span of real time, and the CPU time of every thread but the benchmark's own, read from /proc,
// as a share of one core. The peer is what one wake-up per device buffer costs here: 32 threads that
// each wake once per buffer period of their device and do nothing else. The host lets cycles that fall
// due close together share a wake-up, so it can cost less than its peer. Run it pinned (taskset -c N): then
// every thread shares that one core, and the shares are of that core.
#include "RatioReport.h"

#include <CoreAudio/AudioHardware.h>
#include <host/Host.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDevicesPerDirection = 16;
constexpr UInt32 kBufferFrames = 512;
constexpr double kSpanSeconds = 10;

// A device's rate: half the devices run at 44.1 kHz, half at 48 kHz, each clock drifting a little.
double rateOf(int index) {
    return index % 2 == 0 ? 48000.0 : 44100.0;
}
double driftOf(int index) {
    return (index % 5 - 2) * 10.0;
}

host::World sixteenBySixteen() {
    host::World world;
    for (int i = 0; i < 2 * kDevicesPerDirection; ++i) {
        const bool input = i < kDevicesPerDirection;
        host::DeviceConfig d;
        d.uid = (input ? "in-" : "out-") + std::to_string(i % kDevicesPerDirection);
        d.name = (input ? "Input " : "Output ") + std::to_string(i % kDevicesPerDirection + 1);
        d.sampleRate = rateOf(i);
        d.driftPpm = driftOf(i);
        d.bufferFrames = kBufferFrames;
        (input ? d.inputStreams : d.outputStreams) = {2};
        if (input)
            d.input = {host::SignalConfig::Kind::Sine, 440.0 + i, 0, 0.25, 1, {}};
        world.devices.push_back(d);
    }
    return world;
}

// The CPU time every thread of this process but the calling one has used, in seconds, from the
// scheduler's own per-thread count (nanoseconds).
double otherThreadsCPU() {
    const std::string self = std::to_string(gettid());
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream in(task.path() / "schedstat");
        double nanos = 0;
        if (in >> nanos)
            seconds += nanos * 1e-9;
    }
    return seconds;
}

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sleeps the calling thread for the span and reports the other threads' CPU over it as a share of a
// core, in percent.
void measureSpan(benchmark::State& state) {
    const double cpu0 = otherThreadsCPU();
    const double wall0 = monotonicSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSpanSeconds));
    const double cpu = otherThreadsCPU() - cpu0;
    const double wall = monotonicSeconds() - wall0;
    state.SetIterationTime(wall);
    state.counters["core_share_percent"] = 100.0 * cpu / wall;
}

OSStatus quietProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                   AudioBufferList*, const AudioTimeStamp*, void* cycles) {
    static_cast<std::atomic<uint64_t>*>(cycles)->fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

void BM_HostDevices(benchmark::State& state) {
    auto h = host::Host::start(sixteenBySixteen());
    std::atomic<uint64_t> cycles{0};
    std::vector<std::pair<AudioObjectID, AudioDeviceIOProcID>> procs;
    for (AudioObjectID device : h->objects().deviceIDs()) {
        AudioDeviceIOProcID proc = nullptr;
        if (AudioDeviceCreateIOProcID(device, quietProc, &cycles, &proc) != noErr ||
            AudioDeviceStart(device, proc) != noErr) {
            state.SkipWithError("a device did not start");
            break;
        }
        procs.emplace_back(device, proc);
    }
    for (auto _ : state)
        measureSpan(state);
    for (const auto& [device, proc] : procs) {
        AudioDeviceStop(device, proc);
        AudioDeviceDestroyIOProcID(device, proc);
    }
    h.reset();
    host::Host::stop();
    state.counters["devices"] = static_cast<double>(procs.size());
    state.counters["cycles_per_second"] = static_cast<double>(cycles.load()) / kSpanSeconds;
}

// The peer: one thread per device that sleeps until the end of each buffer period of its clock and
// does nothing when it wakes.
void BM_WakeUpPerBuffer(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> cycles{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2 * kDevicesPerDirection; ++i) {
        const double rate = rateOf(i) * (1 + driftOf(i) * 1e-6);
        threads.emplace_back([&, rate] {
            timespec start{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            const double origin =
                static_cast<double>(start.tv_sec) * 1e9 + static_cast<double>(start.tv_nsec);
            for (uint64_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
                const double at = origin + static_cast<double>(n * kBufferFrames) * 1e9 / rate;
                timespec deadline{static_cast<time_t>(at * 1e-9), static_cast<long>(std::fmod(at, 1e9))};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
                cycles.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    for (auto _ : state)
        measureSpan(state);
    stop = true;
    for (auto& t : threads)
        t.join();
    state.counters["devices"] = static_cast<double>(threads.size());
    state.counters["cycles_per_second"] = static_cast<double>(cycles.load()) / kSpanSeconds;
}

} // namespace

BENCHMARK(BM_HostDevices)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WakeUpPerBuffer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    const std::string host = "BM_HostDevices/iterations:1/manual_time";
    const std::string perBuffer = "BM_WakeUpPerBuffer/iterations:1/manual_time";
    return benchratios::runWithRatios(
        argc, argv,
        {
            {"simulated devices: share of a core (32 devices, %)", host, "", 0, "core_share_percent", 5.0,
             "%"},
            {"one wake-up per device buffer: share of a core (%)", perBuffer, "", 0, "core_share_percent", 0,
             "%"},
            {"simulated devices vs one wake-up per buffer: cost", host, perBuffer, 0, "core_share_percent"},
        });
}

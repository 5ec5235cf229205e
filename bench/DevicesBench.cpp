// What a running capture and a running playback cost on their real-time threads, per second of audio:
// the input callback (with the unit's render into it) and the playback render callback, driven for one
// second's worth of 512-frame cycles of 48 kHz stereo, each next to a plain memcpy of the same bytes
// between buffers of the same sizes and warmth:
// - capture: from the device's samples into a buffer as large as the capture ring, front to back and
//   round again, as the callback writes the ring;
// - playback: out of a buffer as large as the playback ring, which the mixer's side filled just before
//   (off the clock, as for the callback), into the device's small buffer.
// The unit render here copies prepared device samples into the callback's buffers, as the platform's
// unit does, so that only the engine's real-time code and the copy it needs are measured.
#include "RatioReport.h"

#include <capture_core.h>
#include <playback_core.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UInt32 kRate = 48000;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kCycle = 512;
constexpr UInt32 kCycles = (kRate + kCycle - 1) / kCycle; // 94 cycles: one second of audio
constexpr uint64_t kCaptureRing = 10 * kRate;             // as the engine sizes it
constexpr uint64_t kPlaybackRing = 2 * kRate;

// One second of device input, non-interleaved as the unit delivers it.
const std::vector<float>& deviceInput() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(std::size_t{kChannels} * kCycles * kCycle);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<float>(i % 1000) * 0.001f - 0.5f;
        return s;
    }();
    return samples;
}

} // namespace

// The unit's render: copies the current cycle's device input into the callback's buffers.
struct OpaqueAudioComponentInstance {
    UInt32 cycle = 0;
};

extern "C" OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                    UInt32, UInt32 frames, AudioBufferList* data) TOLVI_NONBLOCKING {
    const float* input = deviceInput().data();
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        std::memcpy(data->mBuffers[c].mData, input + (std::size_t{c} * kCycles + unit->cycle) * kCycle,
                    frames * sizeof(float));
    return noErr;
}

namespace {

// Runs `measured` and gives the benchmark its time alone: the work each benchmark does off the clock
// (the mixer's side of a ring) then costs nothing, where PauseTiming() would charge each iteration its
// own couple of microseconds. Every benchmark here is timed this way, so that their ratios stay fair.
template <typename Measured>
void timed(benchmark::State& state, Measured measured) {
    const auto start = std::chrono::steady_clock::now();
    measured();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Copies `samples` samples into a ring from `at` on, wrapping; returns the next place.
std::size_t copyInto(std::vector<float>& ring, std::size_t at, const float* from, std::size_t samples) {
    const std::size_t first = std::min(samples, ring.size() - at);
    std::memcpy(ring.data() + at, from, first * sizeof(float));
    std::memcpy(ring.data(), from + first, (samples - first) * sizeof(float));
    return (at + samples) % ring.size();
}

// Copies `samples` samples out of a ring from `at` on, wrapping; returns the next place.
std::size_t copyOutOf(const std::vector<float>& ring, std::size_t at, float* to, std::size_t samples) {
    const std::size_t first = std::min(samples, ring.size() - at);
    std::memcpy(to, ring.data() + at, first * sizeof(float));
    std::memcpy(to + first, ring.data(), (samples - first) * sizeof(float));
    return (at + samples) % ring.size();
}

void BM_CaptureCallbacks(benchmark::State& state) {
    OpaqueAudioComponentInstance unit;
    cc_capture* ring = cc_capture_create(kChannels, 8192, kCaptureRing);
    cc_capture_set_unit(ring, &unit);
    std::vector<float> drained(std::size_t{kChannels} * kCycles * kCycle);
    AudioTimeStamp time{};
    AudioUnitRenderActionFlags flags = 0;
    for (auto _ : state) {
        timed(state, [&] {
            for (unit.cycle = 0; unit.cycle < kCycles; ++unit.cycle)
                cc_input_proc(ring, &flags, &time, 1, kCycle, nullptr);
        });
        cc_ring_read(ring, drained.data(), kCycles * kCycle); // the mixer's side: the ring never fills
    }
    cc_capture_destroy(ring);
    state.SetItemsProcessed(state.iterations()); // seconds of audio
}

void BM_PlaybackCallbacks(benchmark::State& state) {
    cc_playback* ring = cc_playback_create(kChannels, kPlaybackRing);
    std::vector<float> second(std::size_t{kChannels} * kCycles * kCycle, 0.25f);
    std::vector<float> out(std::size_t{kChannels} * kCycle);
    alignas(AudioBufferList) unsigned char storage[TOLVI_AUDIO_BUFFER_LIST_SIZE(kChannels)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = kChannels;
    for (UInt32 c = 0; c < kChannels; ++c)
        list->mBuffers[c] = {1, kCycle * 4, out.data() + std::size_t{c} * kCycle};
    AudioTimeStamp time{};
    AudioUnitRenderActionFlags flags = 0;
    for (auto _ : state) {
        cc_playback_write(ring, second.data(), kCycles * kCycle); // the mixer's side
        timed(state, [&] {
            for (UInt32 cycle = 0; cycle < kCycles; ++cycle)
                cc_output_proc(ring, &flags, &time, 0, kCycle, list);
            benchmark::DoNotOptimize(out.data());
        });
    }
    cc_playback_destroy(ring);
    state.SetItemsProcessed(state.iterations());
}

// The capture's peer: the same bytes per cycle copied once with memcpy, from the device's samples into
// a destination as large as the capture ring, going round it as the callback goes round the ring and
// read back as the ring is.
void BM_MemcpyIntoRing(benchmark::State& state) {
    const std::vector<float>& input = deviceInput();
    std::vector<float> ring(std::size_t{kChannels} * kCaptureRing);
    std::vector<float> drained(std::size_t{kChannels} * kCycles * kCycle);
    const std::size_t samples = std::size_t{kChannels} * kCycle;
    std::size_t written = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        timed(state, [&] {
            for (UInt32 cycle = 0; cycle < kCycles; ++cycle)
                written = copyInto(ring, written, input.data() + cycle * samples, samples);
            benchmark::ClobberMemory();
        });
        read = copyOutOf(ring, read, drained.data(), drained.size());
    }
    state.SetItemsProcessed(state.iterations());
}

// The playback's peer: a second of samples written into a buffer as large as the playback ring, as the
// mixer writes the ring, then copied out with memcpy cycle by cycle into the device's small buffer.
void BM_MemcpyOutOfRing(benchmark::State& state) {
    const std::vector<float> second(std::size_t{kChannels} * kCycles * kCycle, 0.25f);
    std::vector<float> ring(std::size_t{kChannels} * kPlaybackRing);
    std::vector<float> out(std::size_t{kChannels} * kCycle);
    std::size_t written = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        written = copyInto(ring, written, second.data(), second.size());
        timed(state, [&] {
            for (UInt32 cycle = 0; cycle < kCycles; ++cycle)
                read = copyOutOf(ring, read, out.data(), out.size());
            benchmark::DoNotOptimize(out.data());
        });
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CaptureCallbacks)->UseManualTime();
BENCHMARK(BM_PlaybackCallbacks)->UseManualTime();
BENCHMARK(BM_MemcpyIntoRing)->UseManualTime();
BENCHMARK(BM_MemcpyOutOfRing)->UseManualTime();

int main(int argc, char** argv) {
    // items_per_second counts seconds of audio handled per second spent in the measured code, timed by
    // the clock on a pinned core.
    const std::string capture = "BM_CaptureCallbacks/manual_time";
    const std::string playback = "BM_PlaybackCallbacks/manual_time";
    return benchratios::runWithRatios(
        argc, argv,
        {
            {"capture callbacks: cost vs memcpy of the same bytes", "BM_MemcpyIntoRing/manual_time", capture,
             0, "items_per_second", 2.5},
            {"playback callbacks: cost vs memcpy of the same bytes", "BM_MemcpyOutOfRing/manual_time",
             playback, 0, "items_per_second", 2.0},
            {"capture: seconds of audio per second", capture, ""},
            {"playback: seconds of audio per second", playback, ""},
        });
}

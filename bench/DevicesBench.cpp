// What a running capture and a running playback cost on their real-time threads, per second of audio:
// the input callback (with the unit's render into it) and the playback render callback, driven for one
// second's worth of 512-frame cycles of 48 kHz stereo, each next to a plain memcpy of the same bytes.
// The unit render here copies prepared device samples into the callback's buffers, as the platform's
// unit does, so that only the engine's real-time code and the copy it needs are measured.
#include "RatioReport.h"

#include <capture_core.h>
#include <playback_core.h>

#include <benchmark/benchmark.h>

#include <cstring>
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

void BM_CaptureCallbacks(benchmark::State& state) {
    OpaqueAudioComponentInstance unit;
    cc_capture* ring = cc_capture_create(kChannels, 8192, kCaptureRing);
    cc_capture_set_unit(ring, &unit);
    AudioTimeStamp time{};
    AudioUnitRenderActionFlags flags = 0;
    int seconds = 0;
    for (auto _ : state) {
        for (unit.cycle = 0; unit.cycle < kCycles; ++unit.cycle)
            cc_input_proc(ring, &flags, &time, 1, kCycle, nullptr);
        if (++seconds == 9) { // a fresh ring before this one fills up, off the clock
            state.PauseTiming();
            cc_capture_destroy(ring);
            ring = cc_capture_create(kChannels, 8192, kCaptureRing);
            cc_capture_set_unit(ring, &unit);
            seconds = 0;
            state.ResumeTiming();
        }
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
        state.PauseTiming(); // the mixer's side, off the clock
        cc_playback_write(ring, second.data(), kCycles * kCycle);
        state.ResumeTiming();
        for (UInt32 cycle = 0; cycle < kCycles; ++cycle)
            cc_output_proc(ring, &flags, &time, 0, kCycle, list);
        benchmark::DoNotOptimize(out.data());
    }
    cc_playback_destroy(ring);
    state.SetItemsProcessed(state.iterations());
}

// The peer: the same bytes per cycle copied once with memcpy, into a ring-sized destination.
void BM_Memcpy(benchmark::State& state) {
    const std::vector<float>& input = deviceInput();
    std::vector<float> destination(std::size_t{kChannels} * kCaptureRing);
    std::size_t at = 0;
    for (auto _ : state) {
        for (UInt32 cycle = 0; cycle < kCycles; ++cycle) {
            const std::size_t samples = std::size_t{kChannels} * kCycle;
            if (at + samples > destination.size())
                at = 0;
            std::memcpy(destination.data() + at, input.data() + cycle * samples % input.size(),
                        samples * sizeof(float));
            at += samples;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CaptureCallbacks);
BENCHMARK(BM_PlaybackCallbacks);
BENCHMARK(BM_Memcpy);

int main(int argc, char** argv) {
    // items_per_second counts seconds of audio handled per second of CPU time.
    return benchratios::runWithRatios(
        argc, argv,
        {
            {"capture callbacks: cost vs memcpy of the same bytes", "BM_Memcpy", "BM_CaptureCallbacks", 0,
             "items_per_second", 2.5},
            {"playback callbacks: cost vs memcpy of the same bytes", "BM_Memcpy", "BM_PlaybackCallbacks", 0,
             "items_per_second", 2.0},
            {"capture: seconds of audio per CPU second", "BM_CaptureCallbacks", ""},
            {"playback: seconds of audio per CPU second", "BM_PlaybackCallbacks", ""},
        });
}

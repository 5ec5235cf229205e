// One producer and one consumer thread move 4 M stereo frames per iteration in 256-frame blocks, as the
// real-time callbacks and the mixer do. Wall-clock time, since two threads work.
#include "RatioReport.h"
#include "capture_core.h"
#include "playback_core.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// The capture ring is only driven through the tap I/O procedure here; the input callback's render is
// never called.
extern "C" OSStatus AudioUnitRender(AudioUnit, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                    UInt32, AudioBufferList*) TOLVI_NONBLOCKING {
    // Returns a nonzero status without touching any buffer; the benchmarks below fill the capture
    // ring only through cc_device_ioproc.
    return -1;
}

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kBlock = 256;
// 4,000,000 frames is exactly 15,625 blocks of 256, so the capture producer's fixed-size blocks
// end on the count the consumer waits for.
constexpr uint64_t kFramesPerIteration = 4'000'000;
// Ring capacity in frames, 96,000: each iteration wraps every ring about 41.7 times.
constexpr uint64_t kCapacity = 48000 * 2;

void captureRing(benchmark::State& state) {
    cc_capture* ring = cc_capture_create(kChannels, 8192, kCapacity);
    std::vector<float> block(kBlock * kChannels, 0.25f);
    for (auto _ : state) {
        // Paced on the consumer's count (relaxed: only to avoid dropping blocks) so every block arrives.
        std::atomic<uint64_t> consumed{0};
        std::thread producer([&] {
            // One interleaved buffer holding a whole block: 256 frames × 2 channels × 4 bytes =
            // 2,048 bytes.
            AudioBufferList input{1, {{kChannels, kBlock * kChannels * 4, block.data()}}};
            AudioTimeStamp time{};
            for (uint64_t written = 0; written < kFramesPerIteration; written += kBlock) {
                // Waits while one more block would leave over kCapacity frames unread. With
                // nothing consumed, the block at written = 95,744 passes (95,744 + 256 = 96,000)
                // and the next one waits. A stale relaxed read only sees a smaller count and waits
                // longer.
                while (written + kBlock - consumed.load(std::memory_order_relaxed) > kCapacity) {
                    std::this_thread::yield();
                }
                // Hands the block to the tap I/O procedure with the ring as its last, client-data
                // argument.
                cc_device_ioproc(1, &time, &input, &time, nullptr, &time, ring);
            }
        });
        std::vector<float> out(4096 * kChannels);
        uint64_t read = 0;
        while (read < kFramesPerIteration) {
            // Reads up to 4,096 frames; returns 0 while the ring is empty.
            const uint64_t k = cc_ring_read(ring, out.data(), 4096);
            read += k;
            consumed.store(read, std::memory_order_relaxed);
            if (k == 0) {
                std::this_thread::yield();
            }
        }
        // Must join before the iteration ends: the thread holds references to the loop-local
        // `consumed`.
        producer.join();
        benchmark::DoNotOptimize(out.data());
    }
    cc_capture_destroy(ring);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFramesPerIteration));
}

void playbackRing(benchmark::State& state) {
    cc_playback* ring = cc_playback_create(kChannels, kCapacity);
    std::vector<float> block(kBlock * kChannels, 0.25f);
    for (auto _ : state) {
        std::thread producer([&] {
            for (uint64_t written = 0; written < kFramesPerIteration;) {
                // Returns the frames accepted, possibly 0 when the ring is full, so the loop
                // retries without pacing.
                const uint64_t k = cc_playback_write(
                    ring, block.data(), std::min<uint64_t>(kBlock, kFramesPerIteration - written));
                written += k;
                if (k == 0) {
                    std::this_thread::yield();
                }
            }
        });
        std::vector<float> left(kBlock), right(kBlock);
        // A two-buffer, non-interleaved list in raw bytes sized by the macro, released as char[]
        // after the iteration.
        AudioBufferList* list = reinterpret_cast<AudioBufferList*>(new char[TOLVI_AUDIO_BUFFER_LIST_SIZE(2)]);
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kBlock * 4, left.data()};
        list->mBuffers[1] = {1, kBlock * 4, right.data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        for (uint64_t played = 0; played < kFramesPerIteration;) {
            // Calls the output proc only with a full block buffered, so adding kBlock to `played`
            // matches frames actually taken.
            if (cc_playback_fill(ring) < kBlock) {
                std::this_thread::yield();
                continue;
            }
            cc_output_proc(ring, &flags, &time, 0, kBlock, list);
            played += kBlock;
        }
        producer.join();
        delete[] reinterpret_cast<char*>(list);
        benchmark::DoNotOptimize(left.data());
    }
    cc_playback_destroy(ring);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFramesPerIteration));
}

// The peer: the same interleaved ring with both sides under one mutex.
struct LockedRing {
    std::mutex mutex;
    std::vector<float> ring = std::vector<float>(kCapacity * kChannels);
    // Running frame counts, not positions: the slot is the count modulo kCapacity, and writeIndex
    // − readIndex (the fill) stays within 0..kCapacity.
    uint64_t writeIndex = 0, readIndex = 0;

    uint64_t write(const float* src, uint64_t frames) {
        std::lock_guard lock(mutex);
        // Free space is kCapacity minus the fill; 0 when full, and the caller yields.
        const uint64_t k = std::min(frames, readIndex + kCapacity - writeIndex);
        for (uint64_t j = 0; j < k; ++j) {
            // Copies frame by frame because a run may wrap past the ring's end.
            std::memcpy(&ring[((writeIndex + j) % kCapacity) * kChannels], src + j * kChannels,
                        kChannels * 4);
        }
        writeIndex += k;
        return k;
    }
    uint64_t read(float* dst, uint64_t frames) {
        std::lock_guard lock(mutex);
        const uint64_t k = std::min(frames, writeIndex - readIndex);
        for (uint64_t j = 0; j < k; ++j) {
            std::memcpy(dst + j * kChannels, &ring[((readIndex + j) % kCapacity) * kChannels], kChannels * 4);
        }
        readIndex += k;
        return k;
    }
};

// Same shape as captureRing but unpaced: writes into a full ring return 0 and the producer
// retries.
void lockedRing(benchmark::State& state) {
    LockedRing ring;
    std::vector<float> block(kBlock * kChannels, 0.25f);
    for (auto _ : state) {
        std::thread producer([&] {
            for (uint64_t written = 0; written < kFramesPerIteration;) {
                const uint64_t k =
                    ring.write(block.data(), std::min<uint64_t>(kBlock, kFramesPerIteration - written));
                written += k;
                if (k == 0) {
                    std::this_thread::yield();
                }
            }
        });
        std::vector<float> out(4096 * kChannels);
        for (uint64_t read = 0; read < kFramesPerIteration;) {
            const uint64_t k = ring.read(out.data(), 4096);
            read += k;
            if (k == 0) {
                std::this_thread::yield();
            }
        }
        producer.join();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFramesPerIteration));
}

} // namespace

int main(int argc, char** argv) {
    // Real time, since CPU time of the main thread alone would leave out the producer's work.
    benchmark::RegisterBenchmark("rings/capture_ioproc_to_ring_read", captureRing)->UseRealTime();
    benchmark::RegisterBenchmark("rings/playback_write_to_output_proc", playbackRing)->UseRealTime();
    benchmark::RegisterBenchmark("rings/mutex_ring", lockedRing)->UseRealTime();
    // Each ratio compares a lock-free ring's real time against the mutex ring's over the same
    // frames.
    return benchratios::runWithRatios(
        argc, argv,
        {{"capture ring / mutex ring", "rings/capture_ioproc_to_ring_read/real_time",
          "rings/mutex_ring/real_time"},
         {"playback ring / mutex ring", "rings/playback_write_to_output_proc/real_time",
          "rings/mutex_ring/real_time"}});
}

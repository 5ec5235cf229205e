// Plays a ramp into a loopback device and checks, by sample time, that what its input side delivers is
// that ramp: silence before the first played sample time, then every frame equal, left and right apart.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace hosttest {

inline float rampAt(int64_t frame, UInt32 channel) TOLVI_NONBLOCKING {
    const float v = static_cast<float>(frame % 100000) * 1e-5f;
    return channel == 0 ? v : -v;
}

struct LoopbackProbe {
    // Sample time of the ramp's first frame on the output side; -1 until the player first ran.
    std::atomic<int64_t> firstPlayed{-1};
    int64_t played = 0;                  // frames the player produced
    std::atomic<uint64_t> heard{0};      // ramp frames that came back right
    std::atomic<uint64_t> silent{0};     // frames before the ramp that were silent
    std::atomic<uint64_t> wrong{0};      // anything else
    std::atomic<int64_t> firstWrong{-1}; // input sample time of the first wrong frame
};

// An IOProc that plays the ramp into a two-channel output stream.
inline OSStatus playRamp(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* output, const AudioTimeStamp* outputTime,
                         void* context) TOLVI_NONBLOCKING {
    auto& p = *static_cast<LoopbackProbe*>(context);
    if (output->mNumberBuffers == 0)
        return noErr;
    if (p.firstPlayed.load(std::memory_order_relaxed) < 0)
        p.firstPlayed.store(static_cast<int64_t>(outputTime->mSampleTime), std::memory_order_relaxed);
    auto* samples = static_cast<float*>(output->mBuffers[0].mData);
    const UInt32 frames = output->mBuffers[0].mDataByteSize / (2 * sizeof(float));
    for (UInt32 i = 0; i < frames; ++i) {
        samples[2 * i] = rampAt(p.played + i, 0);
        samples[2 * i + 1] = rampAt(p.played + i, 1);
    }
    p.played += frames;
    return noErr;
}

// Checks interleaved stereo input that starts at sample time `start`.
inline void checkHeard(LoopbackProbe& p, const float* samples, UInt32 frames,
                       int64_t start) TOLVI_NONBLOCKING {
    const int64_t first = p.firstPlayed.load(std::memory_order_relaxed);
    for (UInt32 i = 0; i < frames; ++i) {
        const int64_t t = start + i;
        const float l = samples[2 * i], r = samples[2 * i + 1];
        if (first >= 0 && t >= first && l == rampAt(t - first, 0) && r == rampAt(t - first, 1)) {
            p.heard.fetch_add(1, std::memory_order_relaxed);
        } else if ((first < 0 || t < first) && l == 0.0f && r == 0.0f) {
            p.silent.fetch_add(1, std::memory_order_relaxed);
        } else {
            int64_t none = -1;
            p.firstWrong.compare_exchange_strong(none, t, std::memory_order_relaxed);
            p.wrong.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// An IOProc that records the two-channel input stream and checks it.
inline OSStatus recordRamp(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                           const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                           void* context) TOLVI_NONBLOCKING {
    auto& p = *static_cast<LoopbackProbe*>(context);
    if (input->mNumberBuffers == 0)
        return noErr;
    checkHeard(p, static_cast<const float*>(input->mBuffers[0].mData),
               input->mBuffers[0].mDataByteSize / (2 * sizeof(float)),
               static_cast<int64_t>(inputTime->mSampleTime));
    return noErr;
}

// A player and a recorder of the ramp on one device.
struct LoopbackProcs {
    AudioDeviceIOProcID player = nullptr;
    AudioDeviceIOProcID recorder = nullptr;
};

// Creates the player and the recorder on `device` and starts them, the recorder first. Call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void startLoopback(AudioObjectID device, LoopbackProbe& probe, LoopbackProcs& procs) {
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &playRamp, &probe, &procs.player), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &recordRamp, &probe, &procs.recorder), noErr);
    ASSERT_EQ(AudioDeviceStart(device, procs.recorder), noErr);
    ASSERT_EQ(AudioDeviceStart(device, procs.player), noErr);
}

// Stops and destroys both procedures.
inline void stopLoopback(AudioObjectID device, const LoopbackProcs& procs) {
    for (auto id : {procs.player, procs.recorder}) {
        EXPECT_EQ(AudioDeviceStop(device, id), noErr);
        EXPECT_EQ(AudioDeviceDestroyIOProcID(device, id), noErr);
    }
}

} // namespace hosttest

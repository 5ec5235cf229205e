// The source input that needs no device: a steady mono sine at 48 kHz that paces itself by the uptime
// clock, so that it behaves like a live capture delivering exactly 48,000 frames a second.
#pragma once

#include "MixInput.h"

#include <cstdint>

namespace audiocore {

class ToneInput final : public MixInput {
public:
    // A tone of `frequency` Hz at `levelDB` decibels of full scale; not armed yet.
    ToneInput(double frequency, double levelDB);
    ~ToneInput() override;

    double sampleRate() const override { return kSampleRate; }
    int channels() const override { return 1; }
    // Arms the tone; the first read after it starts the clock. Never fails.
    void start() override;
    // Delivers the frames the clock says are due since the start, at most maxFrames. Owes at most
    // 0.25 s: frames due longer ago are skipped.
    int read(float* into, int maxFrames) override;
    // With more than `room` frames due, skips all but the newest `keep` of them.
    void skipBeyond(int64_t room, int64_t keep) override;
    // Disarms the tone and forgets its start; phase and the count of frames delivered stay.
    void close() override;

    double frequency() const { return frequency_; }
    float amplitude() const { return amplitude_; }
    double phase() const { return phase_; }
    int64_t produced() const { return produced_; }

    static constexpr double kSampleRate = 48000.0;
    // The test tone the application offers.
    static constexpr double kTestToneFrequency = 440.0;
    static constexpr double kTestToneLevelDB = -18.0;

private:
    // Frames due since the start by the uptime clock; the tone must have started.
    int64_t due() const;
    // Moves the phase and the count on by `frames` frames without making them.
    void skip(int64_t frames);

    double frequency_;
    float amplitude_;
    double phase_ = 0.0;
    uint64_t started_ = 0; // uptime clock in nanoseconds at the first read after arming; 0 = not started
    int64_t produced_ = 0;
    bool armed_ = false;
};

} // namespace audiocore

#include "ToneInput.h"

#include "Uptime.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audiocore {

namespace {

// The most a tone owes its reader, like a device's ring that can hold only so much: whatever is older is
// skipped. The engine keeps at most 100 ms of any input, so a reader that comes later than this loses
// nothing it would have kept; and a mixer running late is not made later still by making sine waves
// that it throws away.
constexpr int64_t kMostOwedFrames = 12000; // 0.25 s

constexpr double kTwoPi = 2.0 * std::numbers::pi;

} // namespace

ToneInput::ToneInput(double frequency, double levelDB)
    : frequency_(frequency)
    , amplitude_(static_cast<float>(std::pow(10.0, levelDB / 20.0))) {}

ToneInput::~ToneInput() {
    close();
}

void ToneInput::start() {
    armed_ = true;
}

int ToneInput::read(float* into, int maxFrames) {
    if (!armed_) {
        return 0;
    }
    if (started_ == 0) {
        // The first read only starts the clock: the tone owes nothing for the time before it was read.
        started_ = uptimeNanos();
        return 0;
    }
    int64_t owed = due() - produced_;
    if (owed > kMostOwedFrames) {
        skip(owed - kMostOwedFrames);
        owed = kMostOwedFrames;
    }
    const int64_t count = std::min<int64_t>(maxFrames, owed);
    if (count <= 0) {
        return 0;
    }
    const double step = kTwoPi * frequency_ / kSampleRate;
    // A phasor turned by one step a sample: a complex multiplication where a sine cost far more (a
    // thousand tones took the mixer's whole core). It starts from the exact phase at every read, so its
    // rounding never adds up beyond one read's frames.
    double re = std::cos(phase_);
    double im = std::sin(phase_);
    const double turnRe = std::cos(step);
    const double turnIm = std::sin(step);
    for (int64_t j = 0; j < count; ++j) {
        into[j] = amplitude_ * static_cast<float>(im);
        const double next = re * turnRe - im * turnIm;
        im = re * turnIm + im * turnRe;
        re = next;
    }
    phase_ = std::fmod(phase_ + static_cast<double>(count) * step, kTwoPi);
    produced_ += count;
    return static_cast<int>(count);
}

void ToneInput::skipBeyond(int64_t room, int64_t keep) {
    if (!armed_ || started_ == 0) {
        return;
    }
    const int64_t owed = due() - produced_;
    if (owed > room) {
        skip(owed - std::clamp<int64_t>(keep, 0, owed));
    }
}

int64_t ToneInput::due() const {
    const uint64_t now = uptimeNanos();
    const uint64_t elapsed = now > started_ ? now - started_ : 0;
    return static_cast<int64_t>(std::floor(static_cast<double>(elapsed) / 1e9 * kSampleRate));
}

void ToneInput::skip(int64_t frames) {
    const double step = kTwoPi * frequency_ / kSampleRate;
    phase_ = std::fmod(phase_ + static_cast<double>(frames) * step, kTwoPi);
    produced_ += frames;
}

void ToneInput::close() {
    armed_ = false;
    started_ = 0;
}

} // namespace audiocore

/*
 * Keeps per-channel atomic peak and RMS levels that measure() updates from interleaved blocks and
 * take() reads, resetting only the peaks. Each stream writes its channels at an offset into the
 * shared arrays.
 */
#include "LevelMeter.h"

#include <cmath>

namespace host {

LevelMeter::LevelMeter(std::size_t channels)
    : channels_(channels)
    , peak_(new std::atomic<float>[channels])
    , rms_(new std::atomic<float>[channels]) {
    for (std::size_t c = 0; c < channels; ++c) {
        peak_[c].store(0.0f);
        rms_[c].store(0.0f);
    }
}

void LevelMeter::measure(const float* interleaved, std::size_t channels, std::size_t firstChannel,
                         std::size_t frames) {
    // Channels past the meter's own count are dropped. With 2 meter channels, a 4-channel block at
    // firstChannel 1 measures only its channel 0, into slot 1.
    for (std::size_t c = 0; c < channels && firstChannel + c < channels_; ++c) {
        float peak = 0;
        double sum = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const float v = interleaved[i * channels + c];
            peak = std::max(peak, std::fabs(v));
            sum += double{v} * v;
        }
        std::atomic<float>& p = peak_[firstChannel + c];
        float seen = p.load(std::memory_order_relaxed);
        // Raises the stored peak only when this block's peak is higher, and retries when another
        // writer changed it; a failed compare_exchange_weak reloads `seen`.
        while (peak > seen && !p.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
        }
        // RMS is replaced, not accumulated, and zero frames store 0 rather than divide by zero.
        rms_[firstChannel + c].store(frames ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f,
                                     std::memory_order_relaxed);
    }
}

Level LevelMeter::take() {
    Level level;
    for (std::size_t c = 0; c < channels_; ++c) {
        // Peaks are swapped to zero so the next reading covers only later blocks; RMS stays as it
        // is.
        level.peak.push_back(peak_[c].exchange(0.0f, std::memory_order_relaxed));
        level.rms.push_back(rms_[c].load(std::memory_order_relaxed));
    }
    return level;
}

} // namespace host

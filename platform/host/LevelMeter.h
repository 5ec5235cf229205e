// Measures what an output plays: per channel, the peak since the last reading and the RMS of the last
// cycle. Written on the I/O thread, read from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace host {

struct Level {
    std::vector<float> peak; // per channel, since the previous reading
    std::vector<float> rms;  // per channel, of the latest cycle
};

class LevelMeter {
public:
    explicit LevelMeter(std::size_t channels);

    // I/O thread: measures one interleaved block of one stream whose first channel is `firstChannel`.
    void measure(const float* interleaved, std::size_t channels, std::size_t firstChannel,
                 std::size_t frames);
    // Any thread: the levels, resetting the peaks.
    Level take();

private:
    std::size_t channels_;
    std::unique_ptr<std::atomic<float>[]> peak_;
    std::unique_ptr<std::atomic<float>[]> rms_;
};

} // namespace host

// Fakes for the mix engine's tests and benchmark: an input paced by the uptime clock, a bare playback
// ring that the test drains like a device, and a clock that only moves when told.
#pragma once

#include "MixInput.h"
#include "MixPlayback.h"

#include <CoreAudio/HostTime.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace mixtest {

// A running FNV-1a digest of float samples, bit for bit: two streams agree only when every sample does.
class Digest {
public:
    void add(const float* samples, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            uint32_t bits = 0;
            std::memcpy(&bits, samples + k, sizeof bits);
            add(bits);
        }
    }
    void add(uint64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            hash_ = (hash_ ^ ((value >> (8 * byte)) & 0xFF)) * 0x100000001B3ULL;
        }
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// The uptime clock of tests that run without the simulated host.
class ManualClock {
public:
    ManualClock() {
        now_ = 1'000'000'000;
        coreaudio::installUptimeClock(&read);
    }
    ~ManualClock() { coreaudio::installUptimeClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void advance(uint64_t nanos) { now_ += nanos; }
    static uint64_t now() { return now_.load(); }

private:
    static UInt64 read() { return now_.load(); }
    static inline std::atomic<uint64_t> now_{0};
};

// A live input at `rate` (times 1 + ppm / 1e6) whose channel c carries the constant (c + 1) / 10, a
// sine of `frequency` on every channel, or seeded noise that any machine reproduces bit for bit.
// Delivers what the clock says is due, like a capture ring.
class FakeInput final : public audiocore::MixInput {
public:
    FakeInput(double rate, int channels, double ppm = 0.0)
        : rate_(rate)
        , channels_(channels)
        , clockRate_(rate * (1.0 + ppm / 1e6)) {}

    double sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    void start() override {
        started_ = true;
        origin_ = AudioGetCurrentHostTime();
    }
    // What a read would bring, when the input tells it (as a capture ring does, see keepFrames()).
    int64_t waitingFrames() const override {
        if (!keeps_) {
            return -1;
        }
        return started_ && !closed_ ? std::max<int64_t>(owed(), 0) : 0;
    }
    int read(float* into, int maxFrames) override { return static_cast<int>(take(into, maxFrames)); }
    // Throws frames away as a capture ring does, when the input tells what waits.
    int64_t dropOldest(int64_t frames) override { return keeps_ ? take(nullptr, frames) : 0; }
    void close() override { closed_ = true; }

    // Queues `frames` more frames at once, on top of the paced ones.
    void burst(int64_t frames) { extra_ += frames; }
    // Tells the engine how many frames wait, so that it leaves them here until it needs them.
    void keepFrames() { keeps_ = true; }
    // A stalled device delivers nothing until it runs again, and never what it would have delivered in
    // between; what it had delivered before still waits to be read.
    void setStalled(bool stalled) {
        if (stalled && !stalled_) {
            stalledAt_ = due();
        } else if (!stalled && stalled_) {
            lost_ += due() - stalledAt_;
        }
        stalled_ = stalled;
    }
    // A stalled device that catches up: `frames` more of the frames due since it stalled arrive at once,
    // the oldest first. Once it has caught up with the clock it runs at its pace again.
    void catchUp(int64_t frames) {
        if (stalled_) {
            stalledAt_ = std::min(stalledAt_ + frames, due());
            stalled_ = stalledAt_ < due();
        }
    }
    void setSine(double frequency) { frequency_ = frequency; }
    // Every sample is the number of the frame it belongs to, counted from 1: what the engine plays then
    // shows which frame it came from.
    void setCounter() { counter_ = true; }
    void setNoise(uint32_t seed) { noise_ = seed | 1u; }
    bool closed() const { return closed_; }

private:
    int64_t due() const {
        return static_cast<int64_t>(
            std::floor(static_cast<double>(AudioConvertHostTimeToNanos(AudioGetCurrentHostTime() - origin_)) /
                       1e9 * clockRate_));
    }
    int64_t owed() const { return (stalled_ ? stalledAt_ : due()) - lost_ - delivered_ + extra_; }

    // Delivers up to `most` of the frames owed, into `into` or nowhere; returns how many.
    int64_t take(float* into, int64_t most) {
        if (!started_ || closed_) {
            return 0;
        }
        const int64_t count = std::clamp<int64_t>(owed(), 0, most);
        for (int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < channels_; ++c) {
                const float value = sample(c);
                if (into != nullptr) {
                    into[i * channels_ + c] = value;
                }
            }
            ++frame_;
        }
        const int64_t fromExtra = std::min<int64_t>(extra_, count);
        extra_ -= fromExtra;
        delivered_ += count - fromExtra;
        return count;
    }

    float sample(int channel) {
        if (counter_) {
            return static_cast<float>(frame_ + 1);
        }
        if (noise_ != 0) { // xorshift32, scaled to [-0.5, 0.5) exactly
            noise_ ^= noise_ << 13;
            noise_ ^= noise_ >> 17;
            noise_ ^= noise_ << 5;
            return static_cast<float>(static_cast<int32_t>(noise_ >> 8) - (1 << 23)) /
                   static_cast<float>(1 << 24);
        }
        if (frequency_ > 0) {
            return static_cast<float>(
                0.5 * std::sin(2.0 * M_PI * frequency_ * static_cast<double>(frame_) / rate_));
        }
        return static_cast<float>(channel + 1) / 10.0f;
    }

    double rate_;
    int channels_;
    double clockRate_;
    bool started_ = true; // tests hand inputs over already running
    bool closed_ = false;
    bool stalled_ = false;
    bool keeps_ = false;
    bool counter_ = false;
    int64_t stalledAt_ = 0; // frames due when it stalled
    int64_t lost_ = 0;      // frames due while it was stalled
    uint64_t origin_ = AudioGetCurrentHostTime();
    int64_t delivered_ = 0;
    int64_t extra_ = 0;
    int64_t frame_ = 0;
    double frequency_ = 0.0;
    uint32_t noise_ = 0;
};

// A playback ring without a device: the test plays it with drain(), at the device's pace.
class FakePlayback final : public audiocore::MixPlayback {
public:
    FakePlayback(double rate, int channels)
        : rate_(rate)
        , channels_(channels) {}

    double sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    int write(const float* samples, int frames) override {
        const int count = std::clamp(frames, 0, freeFrames());
        queue_.insert(queue_.end(), samples, samples + static_cast<std::ptrdiff_t>(count) * channels_);
        digest_.add(samples, static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
        return count;
    }
    // With lendRoom(), the free room in place, cut after `firstRun` frames as a ring's room is cut at
    // the ring's end; commit() queues what was made there as write() would.
    audiocore::PlaybackRoom room() override {
        if (firstRun_ == 0) {
            return {};
        }
        const int free = freeFrames();
        staging_.resize(static_cast<std::size_t>(free) * static_cast<std::size_t>(channels_));
        const int first = std::min(firstRun_, free);
        return {true, staging_.data(), first,
                staging_.data() + static_cast<std::ptrdiff_t>(first) * channels_, free - first};
    }
    int commit(int frames) override {
        ++commits_;
        return write(staging_.data(), frames); // write() takes only what fits
    }
    // How often the engine queued frames it made in place.
    int commits() const { return commits_; }
    // Makes the playback lend its room (0: it takes frames only through write()).
    void lendRoom(int firstRun) { firstRun_ = firstRun; }
    // Holds at most `frames` frames (2 s of its rate unless told otherwise).
    void setCapacity(int64_t frames) { capacity_ = frames; }
    uint64_t queuedFrames() const override { return queue_.size() / static_cast<std::size_t>(channels_); }
    uint64_t underruns() const override { return underruns_; }
    void close() override { closed_ = true; }

    // Plays `frames` frames; the last frame played is kept for inspection.
    void drain(int64_t frames) {
        const auto queued = static_cast<int64_t>(queuedFrames());
        if (queued < frames) {
            ++underruns_;
        }
        const int64_t count = std::min(queued, frames);
        if (count > 0) {
            const auto end = queue_.begin() + static_cast<std::ptrdiff_t>(count * channels_);
            last_.assign(end - channels_, end);
            queue_.erase(queue_.begin(), end);
        }
    }
    const std::vector<float>& lastFrame() const { return last_; }
    bool closed() const { return closed_; }
    // Every sample the engine queued, in order.
    uint64_t digest() const { return digest_.value(); }

private:
    int freeFrames() const {
        return static_cast<int>(std::max<int64_t>(0, capacity_ - static_cast<int64_t>(queuedFrames())));
    }

    double rate_;
    int channels_;
    int64_t capacity_ = static_cast<int64_t>(2 * rate_);
    int firstRun_ = 0;
    int commits_ = 0;
    std::vector<float> staging_;
    std::deque<float> queue_;
    Digest digest_;
    std::vector<float> last_;
    uint64_t underruns_ = 0;
    bool closed_ = false;
};

} // namespace mixtest

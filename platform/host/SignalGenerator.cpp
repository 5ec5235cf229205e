#include "SignalGenerator.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace host {
namespace {

uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The decoded audio of a file, shared while any signal plays it. A file that changed on disk (another
// size or modification time) is read anew.
std::shared_ptr<const WavReader::Audio> sharedFile(const std::string& path) {
    using Key = std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type::rep>;
    static std::mutex mutex;
    static std::map<Key, std::weak_ptr<const WavReader::Audio>> decoded; // guarded by mutex
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    const Key key{ec ? path : canonical.string(), std::filesystem::file_size(path, ec),
                  std::filesystem::last_write_time(path, ec).time_since_epoch().count()};
    std::lock_guard lock(mutex); // held while a file is read, so that two readers share the one copy
    if (auto audio = decoded[key].lock())
        return audio;
    std::string error;
    auto wav = WavReader::read(path, error);
    if (!wav)
        throw std::runtime_error(error);
    auto audio = std::make_shared<const WavReader::Audio>(std::move(*wav));
    std::erase_if(decoded, [](const auto& entry) { return entry.second.expired(); });
    decoded[key] = audio;
    return audio;
}

} // namespace

SignalGenerator::SignalGenerator(SignalConfig config)
    : config_(std::move(config)) {
    if (config_.kind == SignalConfig::Kind::File) {
        file_ = sharedFile(config_.path);
        fileChannels_ = file_->channels;
        fileFrames_ = fileChannels_ ? static_cast<int64_t>(file_->samples.size() / fileChannels_) : 0;
    }
}

float SignalGenerator::sample(UInt32 channel, int64_t frame, double rate) const {
    switch (config_.kind) {
    case SignalConfig::Kind::Silence:
        return 0.0f;
    case SignalConfig::Kind::Sine: {
        const double f = config_.frequency + channel * config_.channelSpacing;
        // The phase is reduced before it is scaled, so it stays exact over hours of frames.
        const double cycles = std::fmod(f * static_cast<double>(frame), rate) / rate;
        return static_cast<float>(config_.amplitude * std::sin(2.0 * std::numbers::pi * cycles));
    }
    case SignalConfig::Kind::Noise: {
        const uint64_t h =
            splitmix((uint64_t{config_.seed} << 40) ^ (static_cast<uint64_t>(frame) << 6) ^ channel);
        const double unit = static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0); // [0, 1)
        return static_cast<float>(config_.amplitude * (2.0 * unit - 1.0));
    }
    case SignalConfig::Kind::File: {
        if (fileFrames_ == 0)
            return 0.0f;
        const int64_t at = ((frame % fileFrames_) + fileFrames_) % fileFrames_;
        return file_->samples[static_cast<std::size_t>(at) * fileChannels_ + channel % fileChannels_];
    }
    }
    return 0.0f;
}

void SignalGenerator::render(float* out, UInt32 channels, UInt32 firstChannel, int64_t frame, UInt32 frames,
                             double rate) const {
    if (config_.kind == SignalConfig::Kind::Silence) {
        std::fill_n(out, std::size_t{channels} * frames, 0.0f);
        return;
    }
    if (config_.kind == SignalConfig::Kind::Sine) {
        // Exact phase at the start of the block, then a rotation per frame: hours of simulated input
        // stay cheap, and the rotation's error over one block is far below float precision.
        for (UInt32 c = 0; c < channels; ++c) {
            const double f = config_.frequency + (firstChannel + c) * config_.channelSpacing;
            const double start =
                2.0 * std::numbers::pi * std::fmod(f * static_cast<double>(frame), rate) / rate;
            const double step = 2.0 * std::numbers::pi * f / rate;
            const double cosStep = std::cos(step), sinStep = std::sin(step);
            double re = std::cos(start), im = std::sin(start);
            for (UInt32 i = 0; i < frames; ++i) {
                out[std::size_t{i} * channels + c] = static_cast<float>(config_.amplitude * im);
                const double nextRe = re * cosStep - im * sinStep;
                im = im * cosStep + re * sinStep;
                re = nextRe;
            }
        }
        return;
    }
    for (UInt32 i = 0; i < frames; ++i)
        for (UInt32 c = 0; c < channels; ++c)
            out[std::size_t{i} * channels + c] = sample(firstChannel + c, frame + i, rate);
}

} // namespace host

// Reads a WAV file into interleaved 32-bit floats: 16, 24 and 32-bit integer PCM and 32-bit float,
// also in the extensible format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

class WavReader {
public:
    struct Audio {
        double sampleRate = 0;
        uint32_t channels = 0;
        std::vector<float> samples; // interleaved
    };

    // A larger file is not read: a signal is looped from memory, and this is minutes of audio.
    static constexpr std::uintmax_t maxFileSize = std::uintmax_t{256} << 20;

    // The file's audio, or absent with a readable reason that names the file in `error`. Only a regular
    // file of at most maxFileSize bytes is read.
    static std::optional<Audio> read(const std::string& path, std::string& error);
    static std::optional<Audio> parse(std::span<const unsigned char> bytes, std::string& error);
};

} // namespace host

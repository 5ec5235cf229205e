// Reads a WAV file into interleaved 32-bit floats: 16, 24 and 32-bit integer PCM and 32-bit float,
// also in the extensible format.
#pragma once

#include <cstdint>
#include <optional>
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

    // The file's audio, or absent with a readable reason in `error`.
    static std::optional<Audio> read(const std::string& path, std::string& error);
    static std::optional<Audio> parse(const std::vector<unsigned char>& bytes, std::string& error);
};

} // namespace host

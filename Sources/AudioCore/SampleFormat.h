// The sample encoding of a recording, stored in the preferences by its text value.
#pragma once

#include <optional>
#include <string_view>

namespace audiocore {

enum class SampleFormat {
    int24,   // "int24": signed 24-bit integer PCM, 3 bytes little-endian
    float32, // "float32": IEEE 754 single precision, 4 bytes little-endian
};

// The stored text value: "int24" or "float32".
std::string_view rawValue(SampleFormat format);

// The format with the given text value, or none for any other text.
std::optional<SampleFormat> sampleFormatFromRawValue(std::string_view text);

// 24 or 32.
int bitsPerSample(SampleFormat format);

} // namespace audiocore

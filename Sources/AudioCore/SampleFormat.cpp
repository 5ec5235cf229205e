/*
 * Converts sample formats to and from their stored text and gives each one's bit depth. rawValue
 * and bitsPerSample treat every value but int24 as float32.
 */
#include "SampleFormat.h"

namespace audiocore {

std::string_view rawValue(SampleFormat format) {
    return format == SampleFormat::int24 ? "int24" : "float32";
}

std::optional<SampleFormat> sampleFormatFromRawValue(std::string_view text) {
    if (text == "int24") {
        return SampleFormat::int24;
    }
    if (text == "float32") {
        return SampleFormat::float32;
    }
    return std::nullopt;
}

int bitsPerSample(SampleFormat format) {
    return format == SampleFormat::int24 ? 24 : 32;
}

} // namespace audiocore

/*
 * Loads a WAV file of limited size, walks its RIFF chunks for fmt and data, and converts every
 * whole frame to floats. read() puts the path in front of parse()'s reason.
 */
#include "WavReader.h"

#include <files/RegularFile.h>

#include <cstring>

namespace host {
namespace {

uint32_t le32(const unsigned char* p) {
    // The top byte is widened to unsigned first, so shifting it by 24 cannot overflow int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}
uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

std::optional<WavReader::Audio> WavReader::read(const std::string& path, std::string& error) {
    const files::RegularFile::Contents file = files::RegularFile::read(path, maxFileSize);
    if (file.status != files::RegularFile::Status::read) {
        error = "Could not open the WAV file " + path + ": " + file.reason;
        return std::nullopt;
    }
    auto audio = parse({reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size()}, error);
    if (!audio)
        error = path + ": " + error;
    return audio;
}

std::optional<WavReader::Audio> WavReader::parse(std::span<const unsigned char> bytes, std::string& error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return std::nullopt;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t at = 12;
    // Each chunk is an 8-byte header and a body padded to an even size. A header that does not fit
    // ends the walk, and a later fmt or data chunk replaces an earlier one.
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = le32(chunk + 4);
        const std::size_t available = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            if (format == 0xFFFE && size >= 40 && available >= 40)
                format = le16(chunk + 32); // the sub-format's first two bytes
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = std::min(size, available); // a recording cut short keeps what it has
        }
        // size & 1 adds the pad byte after an odd-sized chunk; a size running past the end simply
        // ends the loop.
        at += 8 + size + (size & 1);
    }
    if (format == 0 || data == nullptr) {
        error = "the WAV file has no format or no data";
        return std::nullopt;
    }
    const bool isFloat = format == 3 && bits == 32;
    const bool isInt = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (channels == 0 || rate == 0 || (!isFloat && !isInt)) {
        error = "unsupported WAV sample format";
        return std::nullopt;
    }
    const std::size_t bytesPerSample = bits / 8;
    // Whole frames only: 10 bytes of 16-bit stereo is 2 frames, so 4 samples, and the 2 trailing
    // bytes are dropped.
    const std::size_t count = dataSize / (bytesPerSample * channels) * channels;
    Audio audio;
    audio.sampleRate = rate;
    audio.channels = channels;
    audio.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * bytesPerSample;
        float v = 0;
        if (isFloat) {
            const uint32_t u = le32(p);
            std::memcpy(&v, &u, 4);
        } else if (bits == 16) {
            v = static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
        } else if (bits == 24) {
            // Puts the three bytes in the top of a 32-bit word, then shifts right by 8 to extend
            // the sign: bytes 00 00 80 give -8388608, which scales to -1.0.
            const int32_t s = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (uint32_t{p[2]} << 24)) >> 8;
            v = static_cast<float>(s) / 8388608.0f;
        } else {
            // Divided in double, because many int32 values are not exact in float.
            v = static_cast<float>(static_cast<double>(static_cast<int32_t>(le32(p))) / 2147483648.0);
        }
        audio.samples[i] = v;
    }
    return audio;
}

} // namespace host

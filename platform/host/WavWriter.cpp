/*
 * Writes 32-bit float WAV files. create() opens the file and writes a header counting no data.
 * write() appends frames and rewrites the header whenever a sample rate's worth of frames has been
 * added since the last header. close() writes the final header, so a file left unclosed still has
 * a header counting all but the latest second or so.
 */
#include "WavWriter.h"

#include <cerrno>
#include <cstring>

namespace host {
namespace {

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

} // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, uint32_t sampleRate, uint32_t channels,
                                             std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "Could not create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WavWriter> w(new WavWriter(f, sampleRate, channels));
    w->writeHeader();
    return w;
}

WavWriter::WavWriter(std::FILE* file, uint32_t sampleRate, uint32_t channels)
    : file_(file)
    , sampleRate_(sampleRate)
    , channels_(channels) {}

WavWriter::~WavWriter() {
    close();
}

void WavWriter::writeHeader() {
    // The RIFF size field holds 36 plus the data bytes in 32 bits, so the count stops at what
    // fits; for stereo that is (4294967295 - 36) / 8 frames.
    const uint64_t maxFrames = (0xFFFFFFFFull - 36) / (4ull * channels_);
    const uint32_t dataBytes = static_cast<uint32_t>(std::min(frames_, maxFrames) * 4ull * channels_);
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 3); // IEEE float
    put16(h + 22, static_cast<uint16_t>(channels_));
    put32(h + 24, sampleRate_);
    put32(h + 28, sampleRate_ * channels_ * 4);
    put16(h + 32, static_cast<uint16_t>(channels_ * 4));
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    const long end = std::ftell(file_);
    std::fseek(file_, 0, SEEK_SET);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed_ = true;
    // On the first call the position is already just after the header; later calls return to the
    // end, so new samples follow the data.
    if (end > static_cast<long>(sizeof h))
        std::fseek(file_, end, SEEK_SET);
    std::fflush(file_);
    framesAtHeader_ = frames_;
}

bool WavWriter::write(const float* interleaved, uint32_t frames) {
    if (file_ == nullptr || failed_)
        return false;
    const std::size_t n = std::size_t{frames} * channels_;
    // Samples are written little-endian, as the platform stores them.
    if (std::fwrite(interleaved, sizeof(float), n, file_) != n) {
        failed_ = true;
        return false;
    }
    frames_ += frames;
    // At 48000 Hz the header is rewritten every 48000 frames, once per second of audio.
    if (frames_ - framesAtHeader_ >= sampleRate_)
        writeHeader();
    return true;
}

void WavWriter::close() {
    if (file_ == nullptr)
        return;
    writeHeader();
    std::fclose(file_);
    file_ = nullptr;
}

} // namespace host

// Writes what a device's output plays to a 32-bit float WAV file. The sizes in the header are rewritten
// about once a second of audio and on close, so the file stays readable if the process dies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace host {

class WavWriter {
public:
    // Creates (or replaces) the file; null with a readable reason in `error` when that fails.
    static std::unique_ptr<WavWriter> create(const std::string& path, uint32_t sampleRate, uint32_t channels,
                                             std::string& error);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends interleaved frames. False once a write has failed (the file keeps what it had).
    bool write(const float* interleaved, uint32_t frames);
    void close();
    uint64_t framesWritten() const { return frames_; }

private:
    WavWriter(std::FILE* file, uint32_t sampleRate, uint32_t channels);
    void writeHeader();

    std::FILE* file_;
    uint32_t sampleRate_;
    uint32_t channels_;
    uint64_t frames_ = 0;
    uint64_t framesAtHeader_ = 0;
    bool failed_ = false;
};

} // namespace host

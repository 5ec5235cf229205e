// Produces a device's input signal. Every sample is a function of the sample time, so the signal does
// not depend on how cycles split it (a sine to within float rounding) and a test can compute what to
// expect.
#pragma once

#include "DeviceConfig.h"
#include "WavReader.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

class SignalGenerator {
public:
    // Throws std::runtime_error with a readable message when a file signal cannot be read. A file is
    // decoded once while signals play it: every signal of the same unchanged file shares it, so that a
    // world whose devices and apps all loop one large file holds it once.
    explicit SignalGenerator(SignalConfig config);

    // The sample of `channel` at sample time `frame` on a device running at `rate`.
    float sample(UInt32 channel, int64_t frame, double rate) const;

    // Fills `frames` interleaved frames of `channels` channels (first channel `firstChannel`).
    void render(float* out, UInt32 channels, UInt32 firstChannel, int64_t frame, UInt32 frames,
                double rate) const;

    const SignalConfig& config() const { return config_; }
    // The decoded file a file signal loops; null for the other kinds.
    const std::shared_ptr<const WavReader::Audio>& file() const { return file_; }

private:
    SignalConfig config_;
    std::shared_ptr<const WavReader::Audio> file_;
    UInt32 fileChannels_ = 0;
    int64_t fileFrames_ = 0;
};

} // namespace host

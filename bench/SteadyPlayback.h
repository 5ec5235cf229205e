// A device ring for the engine benches that is always exactly at the target fill, so the drift
// controller never cuts and every pass mixes the same amount.
#pragma once

#include "MixPlayback.h"

#include <cstdint>

namespace benchdevices {

class SteadyPlayback final : public audiocore::MixPlayback {
public:
    double sampleRate() const override { return 48000; }
    int channels() const override { return 2; }
    int write(const float*, int frames) override { return frames; }
    uint64_t queuedFrames() const override { return 1920; }
    uint64_t underruns() const override { return 0; }
    void close() override {}
};

} // namespace benchdevices

// What one I/O procedure rendered into a device in one cycle, with the device's clock at that moment,
// so that a process tap can place it in time and read it back on another device's clock.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstdint>

namespace host {

struct RenderedOutput {
    AudioObjectID device = 0;
    const AudioBufferList* buffers = nullptr; // one interleaved buffer per output stream
    UInt32 frames = 0;
    double sampleTime = 0;    // the output sample time of the first frame
    uint64_t hostTime = 0;    // host ticks of that sample time
    double ticksPerFrame = 0; // host ticks per frame of the device's clock now
    // Changes whenever the device's sample times restart or jump, so that what came before cannot be
    // mistaken for a neighbour of what follows.
    uint64_t epoch = 0;
};

} // namespace host

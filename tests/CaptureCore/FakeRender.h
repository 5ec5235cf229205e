// A stand-in input unit for the real-time core's tests. AudioUnitRender on a FakeUnit writes a known
// pattern that numbers every frame and channel, or points the buffers at the unit's own memory first,
// or fails with a given status.
#pragma once

#include <AudioToolbox/AUComponent.h>

#include <cstdint>

struct OpaqueAudioComponentInstance {
    uint64_t nextFrame = 0;     // stream frame number of the next rendered block's first frame
    OSStatus status = 0;        // returned instead of rendering when non-zero
    float* ownMemory = nullptr; // when set, buffer c is redirected to ownMemory + c * ownMemoryFrames
    uint32_t ownMemoryFrames = 0;
    uint32_t renderCalls = 0;
    uint32_t lastByteSize = 0;     // byte size of buffer 0 as the last render received it
    float* redirectedTo = nullptr; // ownMemory as the last redirecting render used it
    bool sawStalePointer = false;  // a render received a buffer still pointing where it was redirected
    uint32_t noDataChannels = 0;   // bit c set: the render hands back no data for channel c
};

using FakeUnit = OpaqueAudioComponentInstance;

// Sample `channel` of stream frame `frame`: never 0, exact in a float, different for neighbouring
// frames and channels (up to 8 channels).
inline float patternSample(uint64_t frame, uint32_t channel) TOLVI_NONBLOCKING {
    return static_cast<float>(((frame << 3) + channel) & 0xFFFFFFu) + 1.0f;
}

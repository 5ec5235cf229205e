// The wrap of a ring, in one place: frames [index, index + count) of a ring of `capacity` frames lie in
// at most two contiguous runs of slots, up to the ring's end and then from its start. Copies work run by
// run, so that no sample pays for a wrap test of its own.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <algorithm>
#include <cstdint>

namespace capturecore {

// Calls run(slot, offset, length) for each run: `length` frames from ring slot `slot`, which are frames
// offset... of the block.
template <typename Run>
inline void forEachRun(uint64_t capacity, uint64_t index, uint64_t count, Run run) TOLVI_NONBLOCKING {
    const uint64_t slot = index % capacity;
    const uint64_t first = std::min(count, capacity - slot);
    run(slot, uint64_t{0}, first);
    if (first < count) {
        run(uint64_t{0}, first, count - first);
    }
}

} // namespace capturecore

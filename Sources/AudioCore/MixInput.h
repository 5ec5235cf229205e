// The one interface through which the mix engine takes sound from a source: the test tone, a capture
// from an input device or a process tap. The engine holds inputs as std::shared_ptr<MixInput> and calls
// every operation with its engine lock held.
#pragma once

#include <cstdint>

namespace audiocore {

class MixInput {
public:
    MixInput() = default;
    MixInput(const MixInput&) = delete;
    MixInput& operator=(const MixInput&) = delete;
    // Dropping the last reference closes the input: every implementation calls close() here.
    virtual ~MixInput();

    // Frames per second delivered; constant for the input's life.
    virtual double sampleRate() const = 0;
    // Interleaved channels per frame; constant; at least 1.
    virtual int channels() const = 0;
    // Begins delivering. Throws the implementation's error value when it cannot.
    virtual void start() = 0;
    // Copies up to maxFrames interleaved frames into `into` and returns how many; never blocks; 0 when
    // nothing is waiting and after close(). Fewer than maxFrames means nothing more was waiting.
    virtual int read(float* into, int maxFrames) = 0;
    // How many frames wait to be read, for an input that keeps what arrives until it is read (a capture's
    // ring); never blocks. The engine then leaves the backlog there and reads each block only the frames
    // its resampling reaches. -1 (the default) for an input that is read empty every block instead.
    virtual int64_t waitingFrames() const { return -1; }
    // For an input that keeps what arrives until it is read: throws away up to `frames` of the oldest
    // waiting frames unread and returns how many; never blocks. The engine throws away here the old part
    // of a backlog it cuts back, which frees the room that the live frames need. By default nothing is
    // thrown away, and the engine reads those frames only to pass over them.
    virtual int64_t dropOldest(int64_t /*frames*/) { return 0; }
    // For an input that is read empty every block, called before the reads of each block with how many
    // frames the engine can take without cutting its backlog back (`room`) and how many it needs to
    // reach its target (`keep`). An input that makes its frames as they are read (the test tone) and has
    // more than `room` waiting skips all but the newest `keep` of them, moving on as if it had delivered
    // them: a mixer running late then makes no frames only to throw them away. By default nothing is
    // skipped: the engine reads everything and cuts its backlog back to the newest frames.
    virtual void skipBeyond(int64_t /*room*/, int64_t /*keep*/) {}
    // Stops and releases; safe to call more than once.
    virtual void close() = 0;
};

} // namespace audiocore

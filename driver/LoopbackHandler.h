// The loop of one driver device: what the server's clients play into the device comes back, sample for
// sample, to every client that records from it.
//
// The device's processed mix is stored in a ring indexed by output sample time; a recording client is
// served the frames whose sample times its input covers, so sound played at output sample time T is
// heard when the recorder's input reaches T. The ring keeps the last 65,536 frames (about 1.37 s at
// 48 kHz); older, unwritten and skipped sample times read as silence.
//
// Threads: the kit calls every method below under the device's I/O lock, so the ring and writeEnd are
// touched by one thread at a time and need no lock or atomic of their own. OnStartIO runs on a server
// thread, the I/O methods on the device's real-time I/O thread; none of them allocates, locks or makes
// a system call. The ring is allocated once, with the handler.
#pragma once

#include <aspl/ControlRequestHandler.h>
#include <aspl/IORequestHandler.h>

#include <memory>

namespace tolvi_bridge {

class LoopbackHandler : public aspl::ControlRequestHandler, public aspl::IORequestHandler {
public:
    static constexpr SInt64 ringFrames = 65536;
    static constexpr UInt32 channels = 2;
    static constexpr UInt32 bytesPerFrame = channels * sizeof(Float32);

    LoopbackHandler();
    ~LoopbackHandler() override;

    // The first client started I/O and the device's sample times begin again at 0: nothing stored
    // before may be served, so the ring is cleared and writeEnd goes back to 0. Never fails.
    OSStatus OnStartIO() TOLVI_NONBLOCKING override;

    // Stores one cycle's processed mix for output sample time `timestamp`.
    void OnWriteMixedOutput(const aspl::Stream& stream, Float64 zeroTimestamp, Float64 timestamp,
                            const void* bytes, UInt32 bytesCount) TOLVI_NONBLOCKING override;

    // Fills a recording client's buffer for input sample time `timestamp`; every client of the device
    // reads the same stored output.
    void OnReadClientInput(const aspl::Client& client, const aspl::Stream& stream, Float64 zeroTimestamp,
                           Float64 timestamp, void* bytes, UInt32 bytesCount) TOLVI_NONBLOCKING override;

    // One past the highest sample time written since the last start of I/O.
    SInt64 writeEnd() const { return writeEnd_; }

private:
    // The whole frame number of a sample time (truncated toward zero); false for values that are not a
    // usable frame number (not finite, or so large that frame arithmetic would overflow).
    static bool frameOf(Float64 sampleTime, SInt64& frame) TOLVI_NONBLOCKING;
    // Ring access for sample times [from, from + count), in at most two pieces around the ring's end.
    void zero(SInt64 from, SInt64 count) TOLVI_NONBLOCKING;
    void store(SInt64 from, const Float32* source, SInt64 count) TOLVI_NONBLOCKING;
    void load(SInt64 from, Float32* destination, SInt64 count) const TOLVI_NONBLOCKING;

    // touched only under the device's I/O lock
    const std::unique_ptr<Float32[]> ring_;
    SInt64 writeEnd_ = 0;
};

} // namespace tolvi_bridge

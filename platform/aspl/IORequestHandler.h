// What a device asks its owner to do in an I/O cycle. Every method runs on the server's real-time I/O
// thread of the device, under the device's I/O lock: overrides must allocate nothing, take no lock and
// make no system call (and carry TOLVI_NONBLOCKING, which clang checks).
//
// Sample times arrive as doubles; zeroTimestamp is the sample time of the device's latest zero time
// stamp. Install one with Device::SetIOHandler.
#pragma once

#include <aspl/Client.h>
#include <aspl/Stream.h>

namespace aspl {

class IORequestHandler {
public:
    virtual ~IORequestHandler() = default;

    // Fills a recording client's input buffer for input sample time `timestamp`. Default: silence.
    virtual void OnReadClientInput(const Client& client, const Stream& stream, Float64 zeroTimestamp,
                                   Float64 timestamp, void* bytes, UInt32 bytesCount) TOLVI_NONBLOCKING;
    // Processes what OnReadClientInput produced. Default: the input stream's attached controls.
    virtual void OnProcessClientInput(const Client& client, const Stream& stream, Float64 zeroTimestamp,
                                      Float64 timestamp, Float32* frames, UInt32 frameCount,
                                      UInt32 channelCount) TOLVI_NONBLOCKING;
    // Without mixing only: processes one client's output. Default: the output stream's controls.
    virtual void OnProcessClientOutput(const Client& client, const Stream& stream, Float64 zeroTimestamp,
                                       Float64 timestamp, Float32* frames, UInt32 frameCount,
                                       UInt32 channelCount) TOLVI_NONBLOCKING;
    // Without mixing only: takes one client's processed output. Default: nothing.
    virtual void OnWriteClientOutput(const Client& client, const Stream& stream, Float64 zeroTimestamp,
                                     Float64 timestamp, const void* bytes,
                                     UInt32 bytesCount) TOLVI_NONBLOCKING;
    // With mixing: processes the mix of every client's output. Default: the output stream's volume
    // (scale, then limit to -1...1), then its mute.
    virtual void OnProcessMixedOutput(const Stream& stream, Float64 zeroTimestamp, Float64 timestamp,
                                      Float32* frames, UInt32 frameCount,
                                      UInt32 channelCount) TOLVI_NONBLOCKING;
    // With mixing: takes the processed mix for output sample time `timestamp`. Default: nothing.
    virtual void OnWriteMixedOutput(const Stream& stream, Float64 zeroTimestamp, Float64 timestamp,
                                    const void* bytes, UInt32 bytesCount) TOLVI_NONBLOCKING;
};

} // namespace aspl

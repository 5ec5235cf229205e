/*
 * Supplies the default for each I/O callback. Input reads are silence, each processing step hands
 * the block to the stream's ApplyProcessing, and the write callbacks discard what they receive.
 */
#include <aspl/IORequestHandler.h>

#include <cstring>

namespace aspl {

void IORequestHandler::OnReadClientInput(const Client&, const Stream&, Float64, Float64, void* bytes,
                                         UInt32 bytesCount) {
    // A null buffer is left alone. Otherwise all bytesCount bytes are zeroed, which for float
    // samples reads as 0.0.
    if (bytes)
        std::memset(bytes, 0, bytesCount);
}

void IORequestHandler::OnProcessClientInput(const Client&, const Stream& stream, Float64, Float64,
                                            Float32* frames, UInt32 frameCount, UInt32 channelCount) {
    // ApplyProcessing rewrites frames in place; the timestamps are not used.
    stream.ApplyProcessing(frames, frameCount, channelCount);
}

void IORequestHandler::OnProcessClientOutput(const Client&, const Stream& stream, Float64, Float64,
                                             Float32* frames, UInt32 frameCount, UInt32 channelCount) {
    stream.ApplyProcessing(frames, frameCount, channelCount);
}

void IORequestHandler::OnWriteClientOutput(const Client&, const Stream&, Float64, Float64, const void*,
                                           UInt32) {}

void IORequestHandler::OnProcessMixedOutput(const Stream& stream, Float64, Float64, Float32* frames,
                                            UInt32 frameCount, UInt32 channelCount) {
    stream.ApplyProcessing(frames, frameCount, channelCount);
}

void IORequestHandler::OnWriteMixedOutput(const Stream&, Float64, Float64, const void*, UInt32) {}

} // namespace aspl

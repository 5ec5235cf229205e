// The device's real-time side: the clock and the I/O operations. Everything here runs on the server's
// I/O thread and allocates nothing, takes no waiting lock and makes no system call.
#include <aspl/Device.h>

#include "HostClock.h"

#include <cstring>

namespace aspl {

// Computes the latest zero time stamp from the anchor set by the first StartIO, counting whole
// periods of GetZeroTimeStampPeriod frames elapsed since it. E.g. at 48000 Hz with period 48000
// and a host clock of 1e9 ticks a second, a period is 1e9 ticks; 2.5e9 ticks after the anchor
// gives 2 periods, sample time 96000 and host time anchor + 2e9.
OSStatus Device::GetZeroTimeStamp(Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed) const {
    if (!outSampleTime || !outHostTime || !outSeed)
        return kAudioHardwareIllegalOperationError;
    // Not running, or a zero rate that would divide by zero below, reports
    // kAudioHardwareNotRunningError.
    if (runningCount_.load(std::memory_order_acquire) == 0 || params_.SampleRate == 0)
        return kAudioHardwareNotRunningError;
    const UInt64 anchor = anchorHostTime_.load(std::memory_order_relaxed);
    const UInt64 now = hostClockNow();
    const Float64 ticksPerFrame = hostTicksPerSecond() / static_cast<Float64>(params_.SampleRate);
    const Float64 ticksPerPeriod = ticksPerFrame * static_cast<Float64>(GetZeroTimeStampPeriod());
    // A host time at or before the anchor yields 0 periods, so sample time 0 at the anchor itself.
    const UInt64 periods =
        now > anchor ? static_cast<UInt64>(static_cast<Float64>(now - anchor) / ticksPerPeriod) : 0;
    *outSampleTime = static_cast<Float64>(periods) * static_cast<Float64>(GetZeroTimeStampPeriod());
    *outHostTime = anchor + static_cast<UInt64>(static_cast<Float64>(periods) * ticksPerPeriod);
    *outSeed = clockSeed_.load(std::memory_order_relaxed);
    return noErr;
}

// Reports which operations the device takes part in; every operation it takes is done in place in
// the main buffer.
OSStatus Device::WillDoIOOperation(UInt32 operationID, Boolean* outWillDo, Boolean* outWillDoInPlace) const {
    if (!outWillDo || !outWillDoInPlace)
        return kAudioHardwareIllegalOperationError;
    bool willDo = false;
    switch (operationID) {
    case kAudioServerPlugInIOOperationReadInput:
    case kAudioServerPlugInIOOperationProcessInput:
        willDo = true;
        break;
    case kAudioServerPlugInIOOperationProcessOutput:
    case kAudioServerPlugInIOOperationMixOutput:
        // Per-client output operations only without mixing, mix operations only with it, so output
        // is handled exactly one way.
        willDo = !params_.EnableMixing;
        break;
    case kAudioServerPlugInIOOperationProcessMix:
    case kAudioServerPlugInIOOperationWriteMix:
        willDo = params_.EnableMixing;
        break;
    default:
        break;
    }
    *outWillDo = willDo;
    *outWillDoInPlace = true;
    return noErr;
}

// Linear scans that return raw pointers, valid only while ioLock_ stays held.
const Client* Device::FindClient(UInt32 clientID) const {
    for (const Client& c : clients_)
        if (c.ClientID == clientID)
            return &c;
    return nullptr;
}

const Stream* Device::FindStream(AudioObjectID streamID) const {
    for (const auto& s : streams_)
        if (s->GetID() == streamID)
            return s.get();
    return nullptr;
}

OSStatus Device::DoIOOperation(AudioObjectID streamID, UInt32 clientID, UInt32 operationID, UInt32 frameCount,
                               const AudioServerPlugInIOCycleInfo& cycleInfo, void* mainBuffer) {
    if (!mainBuffer)
        return kAudioHardwareIllegalOperationError;
    if (!ioLock_.tryLock()) {
        // A start, stop or client change holds the lock: skip this one operation rather than wait. The
        // server clears input buffers before asking for them, so a skipped read is silence.
        return noErr;
    }
    OSStatus status = noErr;
    // An unknown stream ID gives kAudioHardwareBadStreamError; a known one is dispatched while the
    // lock keeps streams_, clients_ and ioHandler_ stable.
    if (const Stream* stream = FindStream(streamID))
        DispatchIOOperation(*stream, clientID, operationID, frameCount, cycleInfo, mainBuffer);
    else
        status = kAudioHardwareBadStreamError;
    ioLock_.unlock();
    return status;
}

// Routes one operation to the I/O handler with the buffer in the form each callback takes: raw
// bytes for read and write, Float32 frames with a channel count for processing. E.g. 512 frames of
// a stream with 8 bytes per frame give bytes = 4096.
void Device::DispatchIOOperation(const Stream& stream, UInt32 clientID, UInt32 operationID, UInt32 frameCount,
                                 const AudioServerPlugInIOCycleInfo& cycleInfo, void* mainBuffer) {
    IORequestHandler& handler = *ioHandler_;
    const UInt32 channels = stream.GetChannelCount();
    const UInt32 bytes = frameCount * stream.GetBytesPerFrame();
    auto* frames = static_cast<Float32*>(mainBuffer);
    const Float64 period = static_cast<Float64>(GetZeroTimeStampPeriod());
    // The zero time stamp that the cycle's sample time falls after.
    auto zeroOf = [period](Float64 sampleTime) TOLVI_NONBLOCKING {
        // E.g. period 48000 and sample time 100000 give 96000; a zero period or a negative time
        // gives 0.
        if (period <= 0 || sampleTime < 0)
            return 0.0;
        return static_cast<Float64>(static_cast<SInt64>(sampleTime / period)) * period;
    };
    const Float64 inputTime = cycleInfo.mInputTime.mSampleTime;
    const Float64 outputTime = cycleInfo.mOutputTime.mSampleTime;

    switch (operationID) {
    case kAudioServerPlugInIOOperationReadInput:
    case kAudioServerPlugInIOOperationProcessInput:
    case kAudioServerPlugInIOOperationProcessOutput:
    case kAudioServerPlugInIOOperationMixOutput: {
        const Client* client = FindClient(clientID);
        // A client unknown to the device gets silence for a read and is otherwise ignored.
        if (!client) {
            if (operationID == kAudioServerPlugInIOOperationReadInput)
                std::memset(mainBuffer, 0, bytes);
            return;
        }
        // Input operations use the cycle's input sample time, output operations its output sample
        // time.
        if (operationID == kAudioServerPlugInIOOperationReadInput)
            handler.OnReadClientInput(*client, stream, zeroOf(inputTime), inputTime, mainBuffer, bytes);
        else if (operationID == kAudioServerPlugInIOOperationProcessInput)
            handler.OnProcessClientInput(*client, stream, zeroOf(inputTime), inputTime, frames, frameCount,
                                         channels);
        else if (operationID == kAudioServerPlugInIOOperationProcessOutput)
            handler.OnProcessClientOutput(*client, stream, zeroOf(outputTime), outputTime, frames, frameCount,
                                          channels);
        else
            handler.OnWriteClientOutput(*client, stream, zeroOf(outputTime), outputTime, mainBuffer, bytes);
        return;
    }
    // Mix operations carry no client: they act on the mixed output of the stream.
    case kAudioServerPlugInIOOperationProcessMix:
        handler.OnProcessMixedOutput(stream, zeroOf(outputTime), outputTime, frames, frameCount, channels);
        return;
    case kAudioServerPlugInIOOperationWriteMix:
        handler.OnWriteMixedOutput(stream, zeroOf(outputTime), outputTime, mainBuffer, bytes);
        return;
    // Any other operation ID is ignored.
    default:
        return;
    }
}

} // namespace aspl

// The server's side of one device of a driver: its clients, the start and stop of I/O and the I/O
// cycle, run the way the audio server runs it.
//
// Per cycle: with mixing on, every client's output is summed into one buffer that the driver
// processes (process-mix) and takes (write-mix) at the cycle's output sample time; then each
// recording client's buffer is cleared and filled (read-input, process-input) at the input sample
// time. Without mixing, each client's output is processed and handed over on its own. Buffers are
// interleaved 32-bit float in the format of the device's first stream of each direction.
#pragma once

#include <AudioServerPlugIn/PlugIn.h>

#include <vector>

namespace pluginhost {

class PlugInDevice {
public:
    // One client's output for the cycle: frameCount frames of the output stream's channels.
    struct ClientOutput {
        UInt32 clientID;
        const Float32* frames;
    };
    // One recording client's buffer: frameCount frames of the input stream's channels, filled by the cycle.
    struct ClientInput {
        UInt32 clientID;
        Float32* frames;
    };
    struct Cycle {
        UInt32 frameCount = 0;
        Float64 inputSampleTime = 0;
        Float64 outputSampleTime = 0;
        UInt64 inputHostTime = 0; // host ticks of the input and output sample times
        UInt64 outputHostTime = 0;
        const ClientOutput* outputs = nullptr;
        size_t outputCount = 0;
        const ClientInput* inputs = nullptr;
        size_t inputCount = 0;
    };

    // Reads the device's streams and formats and allocates the buffers for cycles of up to maxFrames.
    // Non-real-time. The plug-in must outlive the device object.
    PlugInDevice(PlugIn& plugIn, AudioObjectID deviceID, UInt32 maxFrames = 4096);

    AudioObjectID deviceID() const { return deviceID_; }
    // Zero when the device has no stream of that direction.
    AudioObjectID outputStream() const { return outputStream_; }
    AudioObjectID inputStream() const { return inputStream_; }
    UInt32 outputChannels() const { return outputChannels_; }
    UInt32 inputChannels() const { return inputChannels_; }
    Float64 sampleRate() const { return sampleRate_; }
    UInt32 maxFrames() const { return maxFrames_; }

    // Server threads.
    OSStatus addClient(UInt32 clientID, pid_t processID, const std::string& bundleID);
    OSStatus removeClient(UInt32 clientID, pid_t processID = 0);
    OSStatus startIO(UInt32 clientID);
    OSStatus stopIO(UInt32 clientID);

    // Real-time, the device's I/O thread: one I/O cycle. kAudioHardwareBadPropertySizeError when
    // frameCount exceeds maxFrames; the first failing driver status otherwise (the cycle goes on). An
    // operation that throws fails the plug-in (PlugIn::failInIOCycle); a failed plug-in's cycles call
    // no driver operation and give the recording clients silence.
    OSStatus runIOCycle(const Cycle& cycle) TOLVI_NONBLOCKING;

private:
    OSStatus operation(UInt32 clientID, UInt32 operationID, AudioObjectID stream, UInt32 frameCount,
                       const AudioServerPlugInIOCycleInfo& info, void* buffer) TOLVI_NONBLOCKING;
    bool willDo(UInt32 operationID) const;
    void readStreams();

    PlugIn& plugIn_;
    AudioServerPlugInDriverRef driver_;
    const AudioObjectID deviceID_;
    const UInt32 maxFrames_;
    AudioObjectID outputStream_ = 0;
    AudioObjectID inputStream_ = 0;
    UInt32 outputChannels_ = 0;
    UInt32 inputChannels_ = 0;
    Float64 sampleRate_ = 0;
    bool mixes_ = true;
    bool readsInput_ = true;
    bool processesInput_ = true;
    // Preallocated for the I/O thread.
    std::vector<Float32> mix_;
    std::vector<Float32> scratch_;
    UInt64 cycleCounter_ = 0;
};

} // namespace pluginhost

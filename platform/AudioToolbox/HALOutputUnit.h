// One instance of the HAL output unit. Configuration calls take the unit's lock; the I/O path (the
// unit's I/O procedure on the device's thread and AudioUnitRender from the input callback) takes no
// lock and allocates nothing: everything it touches is sized at initialization and fixed while the unit
// is initialized.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/UnitServer.h>
#include <CoreAudio/AudioHardware.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct OpaqueAudioComponentInstance {};

namespace audiotoolbox {

class HALOutputUnit : public OpaqueAudioComponentInstance {
public:
    HALOutputUnit();
    ~HALOutputUnit();
    HALOutputUnit(const HALOutputUnit&) = delete;
    HALOutputUnit& operator=(const HALOutputUnit&) = delete;

    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size);
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                         UInt32* ioSize);
    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32* outSize, Boolean* outWritable);
    OSStatus initialize();
    OSStatus uninitialize();
    OSStatus start();
    OSStatus stop();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Real-time: copies the current cycle's device input into ioData in the client's format.
    OSStatus render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                    UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                    AudioBufferList* ioData) TOLVI_NONBLOCKING;

private:
    // Where one device channel lives in the device's interleaved streams.
    struct ChannelSlot {
        UInt32 stream;
        UInt32 offset;
        UInt32 stride;
    };

    static OSStatus ioProc(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* input,
                           const AudioTimeStamp* inputTime, AudioBufferList* output,
                           const AudioTimeStamp* outputTime, void* clientData);
    void cycle(const AudioBufferList* input, const AudioTimeStamp* inputTime, AudioBufferList* output,
               const AudioTimeStamp* outputTime);
    void deliverOutput(AudioBufferList* output, UInt32 frames);

    OSStatus stopLocked();
    OSStatus uninitializeLocked();
    AudioStreamBasicDescription deviceFormat(bool input) const;
    AudioStreamBasicDescription clientFormat(bool input) const;
    // The chosen device, as the unit's server describes it.
    std::optional<UnitDevice> currentDevice() const;

    mutable std::mutex mutex_;
    // Configuration, guarded by mutex_, fixed while initialized:
    bool inputEnabled_ = false;
    bool outputEnabled_ = true;
    AudioObjectID device_ = 0;
    std::optional<AudioStreamBasicDescription> clientInputFormat_;  // output scope, element 1
    std::optional<AudioStreamBasicDescription> clientOutputFormat_; // input scope, element 0
    UInt32 maxFrames_ = 4096;
    AURenderCallbackStruct inputCallback_{nullptr, nullptr};
    AURenderCallbackStruct renderCallback_{nullptr, nullptr};

    // Built by initialize(), read by the I/O path:
    std::shared_ptr<UnitServer> server_; // the server device_ belongs to, which runs the procedure
    AudioDeviceIOProcID procID_ = nullptr;
    std::vector<ChannelSlot> inputSlots_;
    std::vector<ChannelSlot> outputSlots_;
    UInt32 inputClientChannels_ = 0;
    bool inputClientInterleaved_ = false;
    UInt32 outputClientChannels_ = 0;
    bool outputClientInterleaved_ = false;
    std::vector<float> inputScratch_;  // client-format storage for renders into buffers without memory
    std::vector<float> outputScratch_; // client-format storage for the render callback
    std::vector<std::max_align_t> outputList_;

    std::atomic<bool> initialized_{false};
    std::atomic<bool> running_{false};
    // The device input of the cycle that is running, only while the input callback runs.
    std::atomic<const AudioBufferList*> currentInput_{nullptr};
    std::atomic<UInt32> currentFrames_{0};
};

} // namespace audiotoolbox

// A hardware device of the simulated Mac: its properties, its input signal, its output sink (level
// meter and optional WAV recording) and the controls that tests and demos use on it.
#pragma once

#include "DeviceConfig.h"
#include "IODevice.h"
#include "LevelMeter.h"
#include "SignalGenerator.h"
#include "WavWriter.h"

#include <functional>
#include <mutex>

namespace host {

// Tells the host's listeners that properties of an object changed.
using PropertyNotifier =
    std::function<void(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses)>;

class HardwareDevice : public IODevice {
public:
    // Throws std::runtime_error when the input signal's file cannot be read.
    HardwareDevice(AudioObjectID id, DeviceConfig config, PropertyNotifier notifier);
    ~HardwareDevice() override;

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         PropertyValue& out) const override;
    OSStatus setProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         const void* data, UInt32 size) override;

    const DeviceConfig& config() const { return config_; }
    const std::string& uid() const override { return config_.uid; }
    bool isAlive() const { return alive_.load(std::memory_order_acquire); }

    // Controls.
    // Marks the device gone: I/O stops and its alive flag reads 0 (listeners are told).
    void unplug();
    void changeNominalRate(double rate);
    void changeDriftPpm(double ppm);
    void setUIDReadable(bool readable);
    void setNameReadable(bool readable);
    float volume(UInt32 element) const;
    Level takeOutputLevel() { return meter_.take(); }
    // Ends the output recording, so the WAV file is complete (also done on destruction).
    void closeRecording();
    // Hands the output recording over to the device object that replaces this one after a replug, so
    // the file goes on instead of starting over.
    std::unique_ptr<WavWriter> releaseRecording();
    void adoptRecording(std::unique_ptr<WavWriter> recording);
    uint64_t recordedFrames() const;

protected:
    void produceInput(AudioBufferList& input, Float64 sampleTime, UInt32 frames) override;
    void consumeOutput(AudioBuffers& output, Float64 sampleTime, UInt32 frames) override;
    bool canRun() const override { return isAlive(); }
    void bufferFramesChanged() override;

private:
    bool hasVolumeElement(UInt32 element) const;
    void notify(std::vector<AudioObjectPropertyAddress> addresses) const;

    const DeviceConfig config_;
    const PropertyNotifier notifier_;
    const SignalGenerator signal_;
    std::atomic<bool> alive_{true};
    std::atomic<bool> uidReadable_{true};
    std::atomic<bool> nameReadable_{true};
    std::unique_ptr<std::atomic<float>[]> volumes_; // index = element, 0 … output channels
    LevelMeter meter_;
    mutable std::mutex recordingMutex_;
    std::unique_ptr<WavWriter> recording_; // guarded by recordingMutex_
};

} // namespace host

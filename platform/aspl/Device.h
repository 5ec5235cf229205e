// A device of the driver: its parameters, streams and controls, clients, I/O and clock.
//
// Create devices with std::make_shared (or a subclass's equivalent); add them to the plug-in with
// Plugin::AddDevice to publish them. A subclass may override GetName() to rename the device at run
// time: the name property ('lnam') is read through it on every query.
#pragma once

#include <aspl/ControlRequestHandler.h>
#include <aspl/IOLock.h>
#include <aspl/IORequestHandler.h>
#include <aspl/MuteControl.h>
#include <aspl/Object.h>
#include <aspl/Stream.h>
#include <aspl/VolumeControl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace aspl {

struct DeviceParameters {
    std::string Name = "Virtual Device";
    std::string Manufacturer;
    std::string DeviceUID;
    std::string ModelUID;
    std::string SerialNumber;
    std::string FirmwareVersion;
    std::string IconURL;
    std::string ConfigurationApplicationBundleID;
    // Whether the device may be the default input or output device. Default: yes.
    bool CanBeDefault = true;
    // Whether the device may play system sounds. Default: yes.
    bool CanBeDefaultForSystemSounds = true;
    // Nominal sample rate in Hz; the only rate the device offers. Default: 48000.
    UInt32 SampleRate = 48000;
    // Channels of the device's streams. Default: 2.
    UInt32 ChannelCount = 2;
    // Frames. Default: 0.
    UInt32 Latency = 0;
    UInt32 SafetyOffset = 0;
    // Frames between two zero time stamps of the clock; 0 means the sample rate (one per second).
    UInt32 ZeroTimeStampPeriod = 0;
    bool ClockIsStable = true;
    UInt32 ClockAlgorithm = kAudioDeviceClockAlgorithmSimpleIIR;
    UInt32 ClockDomain = 0;
    // With mixing the server mixes every client's output into one buffer and the device processes and
    // writes that mix; without, it gets every client's output on its own. Default: on.
    bool EnableMixing = true;
    // Reserved: tracing from real-time threads is not done, whatever this says. Default: off.
    bool EnableRealtimeTracing = false;
    // Default: virtual ('virt').
    UInt32 TransportType = kAudioDeviceTransportTypeVirtual;
};

class Device : public Object {
public:
    Device(std::shared_ptr<const Context> context, const DeviceParameters& params = {});
    ~Device() override;

    // The device's name; default: the parameters' name. Any thread.
    virtual std::string GetName() const;
    const DeviceParameters& GetParameters() const { return params_; }
    UInt32 GetSampleRate() const TOLVI_NONBLOCKING { return params_.SampleRate; }
    // The zero time stamp period in frames, with 0 replaced by the sample rate.
    UInt32 GetZeroTimeStampPeriod() const TOLVI_NONBLOCKING;
    bool IsRunning() const { return runningCount_.load(std::memory_order_acquire) > 0; }

    // Add a stream (and, with controls, a volume and a mute control on the stream's scope attached to
    // it). Tells the server once the driver is initialised. Not while the device runs I/O.
    std::shared_ptr<Stream> AddStreamAsync(const StreamParameters& params);
    std::shared_ptr<Stream> AddStreamWithControlsAsync(const StreamParameters& params);
    void AddStreamAsync(std::shared_ptr<Stream> stream);
    void AddControlAsync(std::shared_ptr<Object> control);

    std::vector<std::shared_ptr<Stream>> GetStreams() const;
    // The first volume or mute control of the scope, or null.
    std::shared_ptr<VolumeControl> GetVolumeControl(AudioObjectPropertyScope scope) const;
    std::shared_ptr<MuteControl> GetMuteControl(AudioObjectPropertyScope scope) const;
    std::vector<std::shared_ptr<Object>> GetOwnedObjects() const override;

    // The handlers the device calls; one object may be both. Default: the kit's handlers.
    void SetControlHandler(std::shared_ptr<ControlRequestHandler> handler);
    void SetIOHandler(std::shared_ptr<IORequestHandler> handler);

    // The server's requests, forwarded by the driver. Server threads.
    OSStatus AddClient(const AudioServerPlugInClientInfo& info);
    OSStatus RemoveClient(const AudioServerPlugInClientInfo& info);
    OSStatus StartIO(UInt32 clientID);
    OSStatus StopIO(UInt32 clientID);

    // Real-time, the device's I/O thread.
    OSStatus GetZeroTimeStamp(Float64* outSampleTime, UInt64* outHostTime,
                              UInt64* outSeed) const TOLVI_NONBLOCKING;
    OSStatus WillDoIOOperation(UInt32 operationID, Boolean* outWillDo,
                               Boolean* outWillDoInPlace) const TOLVI_NONBLOCKING;
    OSStatus DoIOOperation(AudioObjectID streamID, UInt32 clientID, UInt32 operationID, UInt32 frameCount,
                           const AudioServerPlugInIOCycleInfo& cycleInfo, void* mainBuffer) TOLVI_NONBLOCKING;

protected:
    bool Answers(const AudioObjectPropertyAddress& address) const override;
    std::optional<PropertyValue> ReadProperty(const AudioObjectPropertyAddress& address,
                                              const Qualifier& qualifier) const override;

private:
    // Under ioLock_.
    const Client* FindClient(UInt32 clientID) const TOLVI_NONBLOCKING;
    const Stream* FindStream(AudioObjectID streamID) const TOLVI_NONBLOCKING;
    void DispatchIOOperation(const Stream& stream, UInt32 clientID, UInt32 operationID, UInt32 frameCount,
                             const AudioServerPlugInIOCycleInfo& cycleInfo,
                             void* mainBuffer) TOLVI_NONBLOCKING;
    std::vector<AudioObjectID> StreamIDs(AudioObjectPropertyScope scope) const;
    std::vector<UInt8> StreamConfiguration(AudioObjectPropertyScope scope) const;

    // immutable
    const DeviceParameters params_;

    // Streams and controls: changed under objectsMutex_ and ioLock_ together; read under either
    // (objectsMutex_ by property calls, ioLock_ by I/O).
    mutable std::mutex objectsMutex_;
    std::vector<std::shared_ptr<Stream>> streams_;
    std::vector<std::shared_ptr<Object>> controls_;

    // guarded by ioLock_
    mutable IOLock ioLock_;
    std::vector<Client> clients_;
    std::vector<UInt32> runningClients_;
    std::shared_ptr<ControlRequestHandler> controlHandler_;
    std::shared_ptr<IORequestHandler> ioHandler_;

    // atomic: the clock's anchor (host time of sample time 0) and seed, and the running count
    std::atomic<UInt64> anchorHostTime_{0};
    std::atomic<UInt64> clockSeed_{1};
    std::atomic<UInt32> runningCount_{0};
};

} // namespace aspl

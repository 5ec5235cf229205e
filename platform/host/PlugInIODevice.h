// A device of a loaded driver plug-in, published as a HAL device. Property calls go to the driver's
// device ('volm' on the output scope is answered through the driver's volume control for that element;
// the device's streams and controls are the driver's own and are not HAL objects here). I/O runs as on
// every IODevice, paced by the host's clock; each procedure (an IOProc, an output unit, a recording
// app) is a client of the driver's device: added when created, started and stopped with it, removed
// when destroyed. Per cycle the clients' output is mixed into one buffer that the driver processes and
// writes at the cycle's output sample time, and each client's input is read from the driver at the
// input sample time right before that client runs.
//
// Detaching (the driver removed the device, the audio server restarts, the host stops) stops I/O,
// removes the clients from the driver and cuts every tie to it; the object stays addressable and
// answers "not alive".
#pragma once

#include "IODevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pluginhost {
class PlugIn;
class PlugInDevice;
} // namespace pluginhost

namespace host {

class PlugInGate;
class PlugInServer;

class PlugInIODevice : public IODevice {
public:
    // Reads the driver device's streams, rate and volume controls. Non-real-time.
    static std::shared_ptr<PlugInIODevice> make(AudioObjectID id, pluginhost::PlugIn& plugIn,
                                                AudioObjectID driverID, PlugInServer& server,
                                                std::shared_ptr<PlugInGate> gate);
    ~PlugInIODevice() override;

    AudioObjectID driverID() const { return driverID_; }
    const std::string& uid() const override { return uid_; }
    pluginhost::PlugIn& plugIn() const { return plugIn_; }
    bool isDetached() const { return detached_.load(std::memory_order_acquire); }
    // The device's 'volm' address that the driver's volume control `control` stands for, if it is one.
    std::optional<AudioObjectPropertyAddress> volumeAddressOf(AudioObjectID control) const;
    // Stops I/O, removes the clients from the driver and stops calling it. The driver must still be
    // loaded; not from inside one of this device's procedures.
    void detach();

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         PropertyValue& out) const override;
    OSStatus getPropertyDataSize(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                 UInt32& size) const override;
    OSStatus getPropertyData(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                             UInt32& ioSize, void* outData) const override;
    OSStatus setProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         const void* data, UInt32 size) override;

protected:
    // The cycle's driver side is real-time code: it allocates nothing and takes no lock.
    void produceInput(AudioBufferList& input, Float64 sampleTime, UInt32 frames) TOLVI_NONBLOCKING override;
    void consumeOutput(AudioBuffers& output, Float64 sampleTime, UInt32 frames) TOLVI_NONBLOCKING override;
    bool canRun() const override { return !isDetached(); }
    // A driver that threw in the cycle is reported here, off the real-time path.
    void cycleEnded() override;
    OSStatus clientChanged(UInt32 client, ClientEvent event) override;
    void produceClientInput(UInt32 client, AudioBufferList& input, Float64 sampleTime,
                            UInt32 frames) TOLVI_NONBLOCKING override;

private:
    struct VolumeControl {
        AudioObjectPropertyElement element;
        AudioObjectID control;
    };

    PlugInIODevice(AudioObjectID id, pluginhost::PlugIn& plugIn, AudioObjectID driverID, PlugInServer& server,
                   std::shared_ptr<PlugInGate> gate, std::unique_ptr<pluginhost::PlugInDevice> device);
    // The driver's volume control for an output element, or 0.
    AudioObjectID volumeControl(AudioObjectPropertyElement element) const;
    bool answersHere(const AudioObjectPropertyAddress& address) const;

    // immutable
    pluginhost::PlugIn& plugIn_;
    PlugInServer& server_;
    const std::shared_ptr<PlugInGate> gate_;
    const AudioObjectID driverID_;
    std::string uid_;
    std::vector<VolumeControl> volumes_;
    std::atomic<bool> detached_{false};
    // Read by the I/O cycle without a lock: set before I/O can start, cleared only once it cannot run.
    std::unique_ptr<pluginhost::PlugInDevice> device_;
    // Guarded by clientsMutex_: the clients added to the driver, by client number.
    std::mutex clientsMutex_;
    std::set<UInt32> clients_;
};

} // namespace host

// The plug-in object (object ID 1): the driver's list of devices.
#pragma once

#include <aspl/Device.h>
#include <aspl/DeviceIOTable.h>
#include <aspl/Object.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace aspl {

struct PluginParameters {
    // Default: empty.
    std::string Manufacturer;
    // Path of the bundle's resources, relative to the bundle. Default: empty.
    std::string ResourcePath;
};

class Plugin : public Object {
public:
    Plugin(std::shared_ptr<const Context> context, const PluginParameters& params = {});
    ~Plugin() override;

    // Appends the device to the list and makes the plug-in its owner; once the server has initialised
    // the driver, tells it that the owned objects ('ownd') and the device list ('dev#') changed. A
    // device that already has an owner is left unchanged. Any thread except real-time ones.
    void AddDevice(std::shared_ptr<Device> device);
    // Takes the device out of the list and tells the server the same. Waits until no I/O operation
    // uses the device. Any thread except real-time ones and the device's own handlers.
    void RemoveDevice(std::shared_ptr<Device> device);
    std::vector<std::shared_ptr<Device>> GetDevices() const;
    std::vector<std::shared_ptr<Object>> GetOwnedObjects() const override;

    // Real-time: the device with this ID for the length of one I/O operation; pair with ReleaseDeviceForIO.
    Device* AcquireDeviceForIO(AudioObjectID deviceID, DeviceIOTable::Slot*& outSlot) TOLVI_NONBLOCKING {
        return ioTable_.Acquire(deviceID, outSlot);
    }
    void ReleaseDeviceForIO(DeviceIOTable::Slot* slot) TOLVI_NONBLOCKING { ioTable_.Release(slot); }

protected:
    bool Answers(const AudioObjectPropertyAddress& address) const override;
    std::optional<PropertyValue> ReadProperty(const AudioObjectPropertyAddress& address,
                                              const Qualifier& qualifier) const override;

private:
    // immutable
    const PluginParameters params_;
    // guarded by devicesMutex_
    mutable std::mutex devicesMutex_;
    std::vector<std::shared_ptr<Device>> devices_;
    // lock-free, for the I/O thread
    DeviceIOTable ioTable_;
};

} // namespace aspl

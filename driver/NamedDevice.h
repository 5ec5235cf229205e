// A driver device whose name can change while the server runs: the user renames extra devices from
// the application, and the server reads the new name from its next name query on.
#pragma once

#include <aspl/Device.h>

#include <mutex>
#include <string>

namespace tolvi_bridge {

class NamedDevice : public aspl::Device {
public:
    NamedDevice(std::shared_ptr<const aspl::Context> context, const aspl::DeviceParameters& params);
    ~NamedDevice() override;

    // The current name, copied under the name lock. Any thread except real-time ones.
    std::string GetName() const override;

    // Replaces the name under the name lock; false when it already was this name. The caller then tells
    // the server (NotifyPropertiesChanged with 'lnam'), after the lock is released. Callers that hold
    // the device manager's lock may call this; nothing that holds the name lock takes another lock.
    bool Rename(const std::string& name);

private:
    // guarded by nameMutex_
    mutable std::mutex nameMutex_;
    std::string name_;
};

} // namespace tolvi_bridge

// The virtual device list property 'tlvd' of the driver's plug-in object: an array of {"uid", "name"}
// dictionaries that the application reads and writes as a whole. Reading returns the manager's list;
// writing replaces it with whatever valid entries the value holds and reports nothing back, so a
// client learns what was kept only by reading the property again.
#pragma once

#include "DeviceManager.h"

#include <aspl/Plugin.h>

#include <memory>

namespace tolvi_bridge {

class VirtualDeviceListProperty {
public:
    static constexpr AudioObjectPropertySelector selector = 'tlvd';

    // Registers the property on the plug-in object with the manager's getter and setter. The property
    // holds the manager weakly: the driver owns it (as its request handler), and a strong reference
    // here would make a cycle (plug-in, property, manager, plug-in) that outlives the driver's unloading.
    static void Register(aspl::Plugin& plugin, const std::shared_ptr<DeviceManager>& manager);

    VirtualDeviceListProperty() = delete;
};

} // namespace tolvi_bridge

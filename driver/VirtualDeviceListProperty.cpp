/*
 * Wires the list property to the device manager through a weak reference that both callbacks
 * capture, so the property never keeps the manager alive.
 */
#include "VirtualDeviceListProperty.h"

namespace tolvi_bridge {

void VirtualDeviceListProperty::Register(aspl::Plugin& plugin,
                                         const std::shared_ptr<DeviceManager>& manager) {
    std::weak_ptr<DeviceManager> weak = manager;
    plugin.RegisterCustomProperty(
        selector,
        [weak]() -> CFPropertyListRef {
            const auto held = weak.lock();
            // Once the manager is gone, reading yields the encoding of an empty list and writing
            // does nothing.
            return held ? held->copyList() : DeviceManager::encode({});
        },
        [weak](CFPropertyListRef value) {
            if (const auto held = weak.lock())
                held->writeList(value);
        });
}

} // namespace tolvi_bridge

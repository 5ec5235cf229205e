#include "CreateDriver.h"

#include "DeviceManager.h"
#include "MakeDevice.h"
#include "VirtualDeviceListProperty.h"

namespace tolvi_bridge {

std::shared_ptr<aspl::Driver> createDriver() {
    auto context = std::make_shared<aspl::Context>();

    aspl::PluginParameters pluginParams;
    pluginParams.Manufacturer = manufacturer;
    pluginParams.ResourcePath = "";
    auto plugin = std::make_shared<aspl::Plugin>(context, pluginParams);

    // The main device is never part of the extra-device list, so no list write can touch it.
    plugin->AddDevice(makeDevice(context, mainDeviceUID, mainDeviceName, true));

    auto manager = std::make_shared<DeviceManager>(context, plugin);
    VirtualDeviceListProperty::Register(*plugin, manager);

    auto driver = std::make_shared<aspl::Driver>(context, plugin);
    // The server reaches the property only after the factory returned, so the storage is always known
    // by the time the list is first read or written.
    manager->SetStorage(driver->GetStorage());
    driver->SetDriverHandler(manager);
    return driver;
}

} // namespace tolvi_bridge

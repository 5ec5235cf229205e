// The driver's object tree, built once by the bundle's factory: context, plug-in, the permanent main
// device "TOLVI Audio Bridge", the extra-device manager with the list property, and the kit's driver.
#pragma once

#include <aspl/Driver.h>

#include <memory>

namespace tolvi_bridge {

inline constexpr const char* mainDeviceUID = "com.tolvi.audiobridge.device";
inline constexpr const char* mainDeviceName = "TOLVI Audio Bridge";

std::shared_ptr<aspl::Driver> createDriver();

} // namespace tolvi_bridge

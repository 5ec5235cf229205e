/*
 * Keeps the device's name behind its own mutex; GetName and Rename each copy the string while
 * holding it.
 */
#include "NamedDevice.h"

namespace tolvi_bridge {

NamedDevice::NamedDevice(std::shared_ptr<const aspl::Context> context, const aspl::DeviceParameters& params)
    : aspl::Device(std::move(context), params)
    , name_(params.Name) {}

NamedDevice::~NamedDevice() = default;

std::string NamedDevice::GetName() const {
    std::lock_guard lock(nameMutex_);
    return name_;
}

bool NamedDevice::Rename(const std::string& name) {
    std::lock_guard lock(nameMutex_);
    // The same name returns false, so the caller skips the change notification.
    if (name_ == name)
        return false;
    name_ = name;
    return true;
}

} // namespace tolvi_bridge

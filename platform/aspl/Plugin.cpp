/*
 * Keeps the plug-in object's device list and answers the plug-in's own properties from it.
 * AddDevice and RemoveDevice change devices_ and the lock-free ioTable_ together under
 * devicesMutex_, and notify the server only after the lock is released. Property reads take a
 * snapshot through GetDevices, so no lock is held while values are built, and selectors not
 * handled here go on to Object.
 */
#include <aspl/Plugin.h>

#include <algorithm>

namespace aspl {

Plugin::Plugin(std::shared_ptr<const Context> context, const PluginParameters& params)
    : Object(std::move(context), kAudioPlugInClassID, kAudioObjectClassID, kAudioObjectPlugInObject)
    , params_(params) {
    // A different ID than the one requested is only logged; construction goes on with it.
    if (GetID() != kAudioObjectPlugInObject)
        GetContext()->GetTracer().Message("Plugin: a second plug-in object in one context got ID %u",
                                          GetID());
}

Plugin::~Plugin() = default;

void Plugin::AddDevice(std::shared_ptr<Device> device) {
    if (!device)
        return;
    {
        std::lock_guard lock(devicesMutex_);
        // The owner check and the owner set happen under the same lock, so two concurrent
        // AddDevice calls on this plug-in cannot both take the same device.
        if (device->GetOwnerID() != kAudioObjectUnknown) {
            GetContext()->GetTracer().Message("Plugin::AddDevice(): device %u already has an owner",
                                              device->GetID());
            return;
        }
        device->SetOwnerID(GetID());
        // A full I/O table does not reject the device: it is still listed and published, and only
        // the real-time lookup cannot find it.
        if (!ioTable_.Insert(device->GetID(), device.get()))
            GetContext()->GetTracer().Message(
                "Plugin::AddDevice(): more than %zu devices; device %u gets no I/O", DeviceIOTable::capacity,
                device->GetID());
        devices_.push_back(std::move(device));
    }
    // Notifying after the lock is released keeps devicesMutex_ out of the server call.
    NotifyPropertiesChanged({kAudioObjectPropertyOwnedObjects, kAudioPlugInPropertyDeviceList});
}

void Plugin::RemoveDevice(std::shared_ptr<Device> device) {
    if (!device)
        return;
    {
        std::lock_guard lock(devicesMutex_);
        auto it = std::find(devices_.begin(), devices_.end(), device);
        if (it == devices_.end())
            return;
        // The device leaves the I/O table first, so real-time lookups stop finding it before it
        // leaves the list and loses its owner.
        ioTable_.Remove(device->GetID());
        devices_.erase(it);
        // Clearing the owner lets the same device pass AddDevice's owner check again later.
        device->SetOwnerID(kAudioObjectUnknown);
    }
    NotifyPropertiesChanged({kAudioObjectPropertyOwnedObjects, kAudioPlugInPropertyDeviceList});
}

std::vector<std::shared_ptr<Device>> Plugin::GetDevices() const {
    std::lock_guard lock(devicesMutex_);
    // Returns a copy, so callers iterate without holding the lock.
    return devices_;
}

std::vector<std::shared_ptr<Object>> Plugin::GetOwnedObjects() const {
    std::lock_guard lock(devicesMutex_);
    return std::vector<std::shared_ptr<Object>>(devices_.begin(), devices_.end());
}

bool Plugin::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioObjectPropertyManufacturer:
    case kAudioPlugInPropertyDeviceList:
    case kAudioPlugInPropertyTranslateUIDToDevice:
    case kAudioPlugInPropertyResourceBundle:
        return true;
    default:
        return Object::Answers(address);
    }
}

std::optional<PropertyValue> Plugin::ReadProperty(const AudioObjectPropertyAddress& address,
                                                  const Qualifier& qualifier) const {
    switch (address.mSelector) {
    case kAudioObjectPropertyManufacturer:
        return PropertyValue::String(params_.Manufacturer);
    case kAudioPlugInPropertyResourceBundle:
        return PropertyValue::String(params_.ResourcePath);
    case kAudioPlugInPropertyDeviceList: {
        std::vector<AudioObjectID> ids;
        for (const auto& d : GetDevices())
            ids.push_back(d->GetID());
        return PropertyValue::List(ids);
    }
    case kAudioPlugInPropertyTranslateUIDToDevice: {
        // The qualifier is the UID as a CFStringRef; unknown UIDs give kAudioObjectUnknown.
        AudioObjectID found = kAudioObjectUnknown;
        // The qualifier carries the CFStringRef pointer itself, and memcpy reads it without
        // assuming alignment. A wrong type or a failed conversion leaves text empty, so no device
        // matches. With duplicate UIDs, the last matching device in the list wins.
        if (qualifier.Data && qualifier.Size >= sizeof(CFStringRef)) {
            CFStringRef uid = nullptr;
            std::memcpy(&uid, qualifier.Data, sizeof uid);
            const std::optional<std::string> text =
                uid && CFGetTypeID(uid) == CFStringGetTypeID() ? cf::toString(uid) : std::nullopt;
            for (const auto& d : GetDevices())
                if (text && d->GetParameters().DeviceUID == *text)
                    found = d->GetID();
        }
        return PropertyValue::Scalar(found);
    }
    default:
        return Object::ReadProperty(address, qualifier);
    }
}

} // namespace aspl

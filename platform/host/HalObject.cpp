/*
 * Gives every object its base behaviour: only the class property exists, and it is read-only. The
 * size and data calls are built on getProperty(), so a subclass that overrides hasProperty() and
 * getProperty() gets both without overriding them.
 */
#include "HalObject.h"

namespace host {

bool HalObject::hasProperty(const AudioObjectPropertyAddress& address) const {
    return address.mSelector == kAudioObjectPropertyClass;
}

OSStatus HalObject::isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const {
    // Unknown properties are an error; known ones are read-only at this level.
    if (!hasProperty(address))
        return kAudioHardwareUnknownPropertyError;
    settable = false;
    return kAudioHardwareNoError;
}

OSStatus HalObject::getProperty(const AudioObjectPropertyAddress& address, const Qualifier&,
                                PropertyValue& out) const {
    if (address.mSelector == kAudioObjectPropertyClass) {
        out = PropertyValue::scalar<AudioClassID>(classID_);
        return kAudioHardwareNoError;
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus HalObject::setProperty(const AudioObjectPropertyAddress& address, const Qualifier&, const void*,
                                UInt32) {
    // A known but read-only property gives IllegalOperation; an unknown one gives UnknownProperty.
    return hasProperty(address) ? kAudioHardwareIllegalOperationError : kAudioHardwareUnknownPropertyError;
}

OSStatus HalObject::getPropertyDataSize(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                        UInt32& size) const {
    PropertyValue value;
    const OSStatus status = getProperty(address, qualifier, value);
    // On failure, size is left as the caller passed it.
    if (status == kAudioHardwareNoError)
        size = value.size();
    return status;
}

OSStatus HalObject::getPropertyData(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                    UInt32& ioSize, void* outData) const {
    PropertyValue value;
    const OSStatus status = getProperty(address, qualifier, value);
    if (status != kAudioHardwareNoError)
        return status;
    // The status and the number of bytes written in ioSize come from copyOut().
    return value.copyOut(&ioSize, outData);
}

} // namespace host

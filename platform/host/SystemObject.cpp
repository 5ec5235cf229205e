/*
 * Answers the audio system object's properties: the device list, the default devices, the
 * translations from UID, bundle ID and PID, and the process object list. It reads them from
 * objects_ and directory_. Only the three default-device selectors can be set; setProperty hands
 * them to objects_ and sends every other address to HalObject. Each translation selector reads its
 * key from the qualifier and refuses a qualifier whose size differs from the key type.
 */
#include "SystemObject.h"

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstring>

namespace host {
namespace {

bool isDefaultDevice(AudioObjectPropertySelector s) {
    return s == kAudioHardwarePropertyDefaultInputDevice || s == kAudioHardwarePropertyDefaultOutputDevice ||
           s == kAudioHardwarePropertyDefaultSystemOutputDevice;
}

} // namespace

bool SystemObject::hasProperty(const AudioObjectPropertyAddress& a) const {
    // Only global scope on the main element lists the system selectors; any other address goes to
    // the base.
    if (a.mScope != kAudioObjectPropertyScopeGlobal || a.mElement != kAudioObjectPropertyElementMain)
        return HalObject::hasProperty(a);
    switch (a.mSelector) {
    case kAudioHardwarePropertyDevices:
    case kAudioHardwarePropertyDefaultInputDevice:
    case kAudioHardwarePropertyDefaultOutputDevice:
    case kAudioHardwarePropertyDefaultSystemOutputDevice:
    case kAudioHardwarePropertyTranslateUIDToDevice:
    case kAudioHardwarePropertyTranslateBundleIDToPlugIn:
    case kAudioHardwarePropertyProcessObjectList:
    case kAudioHardwarePropertyTranslatePIDToProcessObject:
        return true;
    default:
        return HalObject::hasProperty(a);
    }
}

OSStatus SystemObject::isPropertySettable(const AudioObjectPropertyAddress& a, bool& settable) const {
    if (!hasProperty(a))
        return kAudioHardwareUnknownPropertyError;
    // Only the three default-device selectors are settable; every other known property reports not
    // settable.
    settable = isDefaultDevice(a.mSelector);
    return kAudioHardwareNoError;
}

OSStatus SystemObject::getProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                   PropertyValue& out) const {
    if (!hasProperty(a))
        return kAudioHardwareUnknownPropertyError;
    switch (a.mSelector) {
    case kAudioHardwarePropertyDevices:
        out = PropertyValue::array(objects_.deviceIDs());
        return kAudioHardwareNoError;
    case kAudioHardwarePropertyDefaultInputDevice:
        out = PropertyValue::scalar<AudioObjectID>(objects_.defaultDevice(true));
        return kAudioHardwareNoError;
    case kAudioHardwarePropertyDefaultOutputDevice:
    // The system output default answers the same device as the output default.
    case kAudioHardwarePropertyDefaultSystemOutputDevice:
        out = PropertyValue::scalar<AudioObjectID>(objects_.defaultDevice(false));
        return kAudioHardwareNoError;
    case kAudioHardwarePropertyTranslateUIDToDevice: {
        CFStringRef uid = nullptr;
        if (qualifier.size != sizeof(CFStringRef))
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&uid, qualifier.data, sizeof uid);
        // A null or non-string UID answers kAudioObjectUnknown with no error.
        AudioObjectID found = kAudioObjectUnknown;
        // The whole UID: a NUL inside, or a length past any buffer, must not find another device.
        if (uid != nullptr && CFGetTypeID(uid) == CFStringGetTypeID())
            found = objects_.deviceID(cf::toString(uid).value_or(std::string()));
        out = PropertyValue::scalar<AudioObjectID>(found);
        return kAudioHardwareNoError;
    }
    case kAudioHardwarePropertyTranslateBundleIDToPlugIn: {
        CFStringRef bundleID = nullptr;
        if (qualifier.size != sizeof(CFStringRef) || qualifier.data == nullptr)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&bundleID, qualifier.data, sizeof bundleID);
        AudioObjectID found = kAudioObjectUnknown;
        if (bundleID != nullptr && CFGetTypeID(bundleID) == CFStringGetTypeID()) {
            // While the server restarts, a plug-in that is being loaded again is neither there nor missing.
            const std::optional<AudioObjectID> answer =
                directory_.plugInID(cf::toString(bundleID).value_or(std::string()));
            // An absent answer fails the query with not-running and leaves out unchanged, rather
            // than reporting no plug-in.
            if (!answer)
                return kAudioHardwareNotRunningError;
            found = *answer;
        }
        out = PropertyValue::scalar<AudioObjectID>(found);
        return kAudioHardwareNoError;
    }
    case kAudioHardwarePropertyProcessObjectList:
        // The process object IDs come straight from directory_.
        out = PropertyValue::array(directory_.processObjectIDs());
        return kAudioHardwareNoError;
    case kAudioHardwarePropertyTranslatePIDToProcessObject: {
        pid_t pid = 0;
        if (qualifier.size != sizeof pid || qualifier.data == nullptr)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&pid, qualifier.data, sizeof pid);
        // The PID must be exactly sizeof(pid_t) bytes; the answer for an unknown PID is whatever
        // directory_ returns.
        out = PropertyValue::scalar<AudioObjectID>(directory_.processObjectForPID(pid));
        return kAudioHardwareNoError;
    }
    default:
        return HalObject::getProperty(a, qualifier, out);
    }
}

OSStatus SystemObject::setProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                   const void* data, UInt32 size) {
    // A known but read-only selector goes to HalObject's setter, as does any unknown address.
    if (!hasProperty(a) || !isDefaultDevice(a.mSelector))
        return HalObject::setProperty(a, qualifier, data, size);
    AudioObjectID device = 0;
    // The value must be exactly one AudioObjectID.
    if (!readSetValue(data, size, device))
        return kAudioHardwareBadPropertySizeError;
    // Input is true only for the input selector, so setting the system output default changes the
    // same device as the output default. The status comes from objects_.
    return objects_.setDefaultDeviceID(a.mSelector == kAudioHardwarePropertyDefaultInputDevice, device);
}

} // namespace host

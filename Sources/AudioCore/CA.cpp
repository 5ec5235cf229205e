/*
 * Two shared HAL readers: one reads a string property into a std::string, the other maps a
 * device's transport code to a display name. Both read at global scope and main element, and both
 * turn a failed read into a fallback instead of an error.
 */
#include "CA.h"

#include <CoreFoundation/CFRef.h>

namespace audiocore::CA {

std::optional<std::string> string(AudioObjectID object, AudioObjectPropertySelector selector) {
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    CFStringRef value = nullptr;
    UInt32 size = sizeof value;
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value) != noErr)
        return std::nullopt;
    // The HAL hands the string over retained; the reference owns it from here on.
    const cf::Ref<CFStringRef> owned(value);
    // A null reply or an object that is not a string is rejected, so a property of another type is
    // never read as text.
    if (!owned || CFGetTypeID(owned.get()) != CFStringGetTypeID())
        return std::nullopt;
    return cf::toString(owned.get());
}

std::string transportName(AudioObjectID device) {
    const AudioObjectPropertyAddress address{
        kAudioDevicePropertyTransportType, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    UInt32 code = 0;
    UInt32 size = sizeof code;
    // A failed or short read gives "Other", the same as an unknown code.
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &code) != noErr ||
        size != sizeof code)
        return "Other";
    // The cases are four-character codes, and several codes share one name, as 'blea' and 'blue'
    // both give "Bluetooth".
    switch (code) {
    case '1394':
        return "FireWire";
    case 'blea':
    case 'blue':
        return "Bluetooth";
    case 'bltn':
        return "Built-in";
    case 'dprt':
    case 'hdmi':
        return "Display";
    case 'grup':
        return "Aggregate";
    case 'thun':
        return "Thunderbolt";
    case 'usb ':
        return "USB";
    case 'virt':
        return "Virtual";
    default:
        return "Other";
    }
}

} // namespace audiocore::CA

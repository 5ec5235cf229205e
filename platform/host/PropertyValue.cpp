#include "PropertyValue.h"

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CoreFoundation.h>

namespace host {

PropertyValue PropertyValue::bytes(std::vector<std::byte> data) {
    PropertyValue v;
    v.bytes_ = std::move(data);
    return v;
}

PropertyValue PropertyValue::string(std::string text) {
    PropertyValue v;
    v.string_ = std::move(text);
    return v;
}

UInt32 PropertyValue::size() const {
    return string_ ? static_cast<UInt32>(sizeof(CFStringRef)) : static_cast<UInt32>(bytes_.size());
}

OSStatus PropertyValue::copyOut(UInt32* ioSize, void* outData) const {
    if (string_) {
        if (*ioSize < sizeof(CFStringRef))
            return kAudioHardwareBadPropertySizeError;
        // The whole text, as the platform hands out a string: a NUL inside is a character of it, and
        // the part before it would pass for another device's UID.
        CFStringRef s = cf::string(*string_).release();
        if (s == nullptr)
            return kAudioHardwareUnspecifiedError;
        std::memcpy(outData, &s, sizeof(s)); // the caller owns the new string
        *ioSize = sizeof(CFStringRef);
        return kAudioHardwareNoError;
    }
    UInt32 n = static_cast<UInt32>(bytes_.size());
    if (elementSize_ != 0) {
        n = std::min<UInt32>(n, *ioSize / elementSize_ * elementSize_);
    } else if (*ioSize < n) {
        return kAudioHardwareBadPropertySizeError;
    }
    if (n > 0)
        std::memcpy(outData, bytes_.data(), n);
    *ioSize = n;
    return kAudioHardwareNoError;
}

} // namespace host

// One property value on its way to the server: the bytes of a scalar, a struct or a list, or one
// CoreFoundation reference that the reader will own. Objects answer their properties with these and
// the kit does the size checks and copying in one place.
#pragma once

#include <AudioServerPlugIn/AudioServerPlugIn.h>
#include <CoreFoundation/CFRef.h>

#include <cstring>
#include <string>
#include <vector>

namespace aspl {

class PropertyValue {
public:
    template <typename T>
    static PropertyValue Scalar(const T& value) {
        PropertyValue v;
        v.bytes_.resize(sizeof(T));
        std::memcpy(v.bytes_.data(), &value, sizeof(T));
        return v;
    }
    // A list: a reader with less room gets as many whole items as fit.
    template <typename T>
    static PropertyValue List(const std::vector<T>& items) {
        PropertyValue v;
        v.itemSize_ = sizeof(T);
        v.bytes_.resize(items.size() * sizeof(T));
        if (!items.empty())
            std::memcpy(v.bytes_.data(), items.data(), v.bytes_.size());
        return v;
    }
    // Adopts a +1 reference; the reader receives a reference of its own.
    static PropertyValue Reference(CFTypeRef adopted);
    // A CFString of the UTF-8 text.
    static PropertyValue String(const std::string& text);
    // Raw bytes that form one value (such as a buffer list).
    static PropertyValue Bytes(std::vector<UInt8> bytes);

    UInt32 Size() const { return static_cast<UInt32>(bytes_.size()); }

    // Copies into the reader's buffer of inDataSize bytes; kAudioHardwareBadPropertySizeError when a
    // single value does not fit.
    OSStatus CopyTo(UInt32 inDataSize, UInt32* outDataSize, void* outData) const;

private:
    std::vector<UInt8> bytes_;
    UInt32 itemSize_ = 0; // 0: one value
    cf::Ref<CFTypeRef> reference_;
};

// A property call's qualifier.
struct Qualifier {
    UInt32 Size = 0;
    const void* Data = nullptr;
};

} // namespace aspl

// The value of one HAL property as an object answers it: plain bytes (a scalar, a structure or an
// array of equal elements) or a string, which the caller receives as a new CFStringRef.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace host {

class PropertyValue {
public:
    PropertyValue() = default;

    template <typename T>
    static PropertyValue scalar(const T& value) {
        PropertyValue v;
        v.bytes_.resize(sizeof(T));
        std::memcpy(v.bytes_.data(), &value, sizeof(T));
        return v;
    }

    // An array: a caller with less room receives as many whole elements as fit.
    template <typename T>
    static PropertyValue array(const std::vector<T>& values) {
        PropertyValue v;
        v.bytes_.resize(values.size() * sizeof(T));
        if (!values.empty())
            std::memcpy(v.bytes_.data(), values.data(), v.bytes_.size());
        v.elementSize_ = sizeof(T);
        return v;
    }

    static PropertyValue bytes(std::vector<std::byte> data);
    static PropertyValue string(std::string text);

    // Bytes the value takes in the caller's buffer (a string takes one CFStringRef).
    UInt32 size() const;

    // Copies the value into the caller's buffer. A scalar or string needs its full size
    // (kAudioHardwareBadPropertySizeError otherwise); an array is cut to whole elements.
    OSStatus copyOut(UInt32* ioSize, void* outData) const;

    const std::vector<std::byte>& data() const { return bytes_; }
    const std::optional<std::string>& text() const { return string_; }

private:
    std::vector<std::byte> bytes_;
    UInt32 elementSize_ = 0; // 0: not an array
    std::optional<std::string> string_;
};

// Reads a value of type T that a caller passed to a setter; false when the size does not match.
template <typename T>
bool readSetValue(const void* data, UInt32 size, T& out) {
    if (size != sizeof(T) || data == nullptr)
        return false;
    std::memcpy(&out, data, sizeof(T));
    return true;
}

} // namespace host

/*
 * Builds the property values that objects return and copies them into the reader's buffer.
 */
#include <aspl/PropertyValue.h>

namespace aspl {

PropertyValue PropertyValue::Reference(CFTypeRef adopted) {
    // The reference's pointer bytes are the value, and reference_ holds the adopted +1 until this
    // value is destroyed.
    PropertyValue v = Scalar(adopted);
    v.reference_ = cf::Ref<CFTypeRef>(adopted);
    return v;
}

PropertyValue PropertyValue::String(const std::string& text) {
    cf::Ref<CFStringRef> s = cf::string(text);
    // Text that is not UTF-8 is shown empty rather than failing the whole property.
    return Reference(s ? static_cast<CFTypeRef>(s.release())
                       : static_cast<CFTypeRef>(cf::string("").release()));
}

PropertyValue PropertyValue::Bytes(std::vector<UInt8> bytes) {
    PropertyValue v;
    v.bytes_ = std::move(bytes);
    return v;
}

OSStatus PropertyValue::CopyTo(UInt32 inDataSize, UInt32* outDataSize, void* outData) const {
    UInt32 size = Size();
    // A list is cut to whole items: with 18 bytes of room for a list of 4-byte IDs, the reader
    // gets 16 bytes, which is four items.
    if (itemSize_ != 0) {
        size = std::min(size, inDataSize / itemSize_ * itemSize_);
    } else if (inDataSize < size) {
        return kAudioHardwareBadPropertySizeError;
    }
    if (size > 0 && !outData)
        return kAudioHardwareIllegalOperationError;
    if (size > 0)
        std::memcpy(outData, bytes_.data(), size);
    // Each successful copy retains again, so the reader owns a reference of its own.
    if (reference_)
        CFRetain(reference_.get());
    if (outDataSize)
        *outDataSize = size;
    return kAudioHardwareNoError;
}

} // namespace aspl

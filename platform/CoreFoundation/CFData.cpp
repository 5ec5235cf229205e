/*
 * Implements immutable byte buffers: CFOpaqueData owns its own vector of the bytes, equality
 * compares the contents, and the hash runs hashBytes over the same bytes, so equal buffers hash
 * alike.
 */
#include "CFInternal.h"

bool CFOpaqueData::equals(const Object& other) const {
    return bytes == static_cast<const CFOpaqueData&>(other).bytes;
}

CFHashCode CFOpaqueData::hash() const {
    return cfimpl::hashBytes(bytes.data(), bytes.size());
}

extern "C" CFTypeID CFDataGetTypeID(void) {
    return cfimpl::DataType;
}

extern "C" CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    // Null bytes are accepted only with length 0, which yields empty data.
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    return new CFOpaqueData(std::vector<UInt8>(bytes, bytes + length));
}

extern "C" CFIndex CFDataGetLength(CFDataRef theData) {
    return theData ? static_cast<CFIndex>(theData->bytes.size()) : 0;
}

extern "C" const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    return theData && !theData->bytes.empty() ? theData->bytes.data() : nullptr;
}

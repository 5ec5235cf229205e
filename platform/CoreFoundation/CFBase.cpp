/*
 * Implements reference counting, type dispatch and descriptions for every object type through the
 * shared Object header. CFRetain and CFRelease count on refs and skip constant objects, and the
 * release that takes the count to zero deletes the object through its virtual destructor. CFEqual
 * and CFHash forward to each type's equals and hash after checking for null and type. The cfimpl
 * callbacks adapt these functions to the signatures that containers call.
 */
#include "CFInternal.h"

#include <climits>

using cfimpl::object;

namespace {
// What CFGetRetainCount reports for constant objects, which live forever.
constexpr CFIndex constantRetainCount = LONG_MAX;
} // namespace

// The 64-bit result is narrowed to CFHashCode, which drops the high bits where unsigned long is 32
// bits wide.
CFHashCode cfimpl::hashBytes(const void* data, size_t size) {
    // FNV-1a: cheap, and good enough for the small keys of property lists.
    auto* p = static_cast<const unsigned char*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return static_cast<CFHashCode>(h);
}

// A relaxed increment relies on the caller already holding a reference, so the object cannot be
// freed during the call.
extern "C" CFTypeRef CFRetain(CFTypeRef cf) {
    if (cf && !object(cf)->isConstant)
        cfimpl::mutableObject(cf)->refs.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

extern "C" void CFRelease(CFTypeRef cf) {
    if (!cf || object(cf)->isConstant)
        return;
    // acq_rel: the last release must see every write made by other owners before it frees the object.
    if (cfimpl::mutableObject(cf)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete cfimpl::mutableObject(cf);
}

// Null reports 0, and constant objects report constantRetainCount whatever their refs field holds.
extern "C" CFIndex CFGetRetainCount(CFTypeRef cf) {
    if (!cf)
        return 0;
    if (object(cf)->isConstant)
        return constantRetainCount;
    return object(cf)->refs.load(std::memory_order_relaxed);
}

extern "C" CFTypeID CFGetTypeID(CFTypeRef cf) {
    return cf ? object(cf)->type : 0;
}

// The type check comes first, so each equals override only ever receives an object of its own
// type; a null is equal only to another null.
extern "C" Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    if (cf1 == cf2)
        return true;
    if (!cf1 || !cf2 || object(cf1)->type != object(cf2)->type)
        return false;
    return object(cf1)->equals(*object(cf2));
}

extern "C" CFHashCode CFHash(CFTypeRef cf) {
    return cf ? object(cf)->hash() : 0;
}

extern "C" CFStringRef CFCopyDescription(CFTypeRef cf) {
    if (!cf)
        return CFStringCreateWithCString(nullptr, "(null)", kCFStringEncodingUTF8);
    std::string text;
    std::string error;
    // UUIDs and errors get their own bracketed forms; every other type is described by its
    // property-list text, or by the writer's error in angle brackets.
    switch (object(cf)->type) {
    case cfimpl::UUIDType: {
        CFStringRef s = CFUUIDCreateString(nullptr, static_cast<CFUUIDRef>(cf));
        text = "<CFUUID " + std::string(CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) + ">";
        CFRelease(s);
        break;
    }
    case cfimpl::ErrorType: {
        CFStringRef s = CFErrorCopyDescription(static_cast<CFErrorRef>(const_cast<void*>(cf)));
        text = "<CFError " + std::string(CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) + ">";
        CFRelease(s);
        break;
    }
    default:
        if (!cfimpl::writePropertyList(cf, text, error))
            text = "<" + error + ">";
        // Strips the trailing newlines the writer may leave, so "1\n" becomes "1".
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
    }
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

namespace cfimpl {

// The allocator is ignored by all four adapters.
const void* retainCallBack(CFAllocatorRef, const void* value) {
    return CFRetain(value);
}
void releaseCallBack(CFAllocatorRef, const void* value) {
    CFRelease(value);
}
CFStringRef copyDescriptionCallBack(const void* value) {
    return CFCopyDescription(value);
}
Boolean equalCallBack(const void* a, const void* b) {
    return CFEqual(a, b);
}

} // namespace cfimpl

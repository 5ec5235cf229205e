/*
 * Implements CFError. An error holds a retained domain, a code and its own copy of userInfo, and
 * the destructor releases the domain and userInfo. makeError builds an error in the Cocoa domain
 * with a description string under the localized-description key. CFErrorCopyDescription reads that
 * key back, or falls back to text built from the domain and the code.
 */
#include "CFInternal.h"

extern "C" {
const CFStringRef kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");
const CFStringRef kCFErrorLocalizedDescriptionKey = CFSTR("NSLocalizedDescription");
}

// userInfo is copied, so later changes to a mutable dictionary the caller passed in do not reach
// the error.
CFOpaqueError::CFOpaqueError(CFStringRef errorDomain, CFIndex errorCode, CFDictionaryRef info)
    : Object(cfimpl::ErrorType, false)
    , domain(static_cast<CFStringRef>(CFRetain(errorDomain)))
    , code(errorCode)
    , userInfo(info ? CFDictionaryCreateCopy(nullptr, info) : nullptr) {}

CFOpaqueError::~CFOpaqueError() {
    // CFRelease ignores null, so an error without userInfo is torn down the same way.
    CFRelease(domain);
    CFRelease(userInfo);
}

bool CFOpaqueError::equals(const Object& other) const {
    const auto& o = static_cast<const CFOpaqueError&>(other);
    // CFEqual counts two null userInfo dictionaries as equal, so errors without info compare by
    // code and domain alone.
    return code == o.code && CFEqual(domain, o.domain) && CFEqual(userInfo, o.userInfo);
}

CFErrorRef cfimpl::makeError(CFIndex code, const std::string& description) {
    CFStringRef text =
        CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(description.data()),
                                static_cast<CFIndex>(description.size()), kCFStringEncodingUTF8, false);
    const void* keys[] = {kCFErrorLocalizedDescriptionKey};
    const void* values[] = {text};
    // If the text could not be made, the dictionary is built with 0 entries so that no null value
    // is stored; the description then falls back to the domain and code.
    CFDictionaryRef info =
        CFDictionaryCreate(nullptr, keys, values, text ? 1 : 0, &kCFTypeDictionaryKeyCallBacks,
                           &kCFTypeDictionaryValueCallBacks);
    CFErrorRef error = CFErrorCreate(nullptr, kCFErrorDomainCocoa, code, info);
    CFRelease(info);
    CFRelease(text);
    return error;
}

extern "C" CFTypeID CFErrorGetTypeID(void) {
    return cfimpl::ErrorType;
}

extern "C" CFErrorRef CFErrorCreate(CFAllocatorRef, CFStringRef domain, CFIndex code,
                                    CFDictionaryRef userInfo) {
    if (!domain)
        return nullptr;
    return new CFOpaqueError(domain, code, userInfo);
}

extern "C" CFIndex CFErrorGetCode(CFErrorRef err) {
    return err ? err->code : 0;
}

extern "C" CFStringRef CFErrorGetDomain(CFErrorRef err) {
    return err ? err->domain : nullptr;
}

extern "C" CFStringRef CFErrorCopyDescription(CFErrorRef err) {
    if (!err)
        return nullptr;
    const void* text = CFDictionaryGetValue(err->userInfo, kCFErrorLocalizedDescriptionKey);
    // A value under the key that is not a string is ignored in favour of the fallback text.
    if (text && CFGetTypeID(text) == CFStringGetTypeID())
        return static_cast<CFStringRef>(CFRetain(text));
    // With domain "X" and code 5 this gives "The operation couldn't be completed. (X error 5.)".
    const std::string s = std::string("The operation couldn't be completed. (") +
                          CFStringGetCStringPtr(err->domain, kCFStringEncodingUTF8) + " error " +
                          std::to_string(err->code) + ".)";
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}

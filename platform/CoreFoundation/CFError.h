// Errors reported by the property-list functions: a domain, a code and a readable description.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>

#ifdef __cplusplus
extern "C" {
#endif

CFTypeID CFErrorGetTypeID(void);
extern const CFStringRef kCFErrorDomainCocoa;
// userInfo key of the readable description.
extern const CFStringRef kCFErrorLocalizedDescriptionKey;

// userInfo may be null; the error keeps a copy of it.
CFErrorRef CFErrorCreate(CFAllocatorRef alloc, CFStringRef domain, CFIndex code, CFDictionaryRef userInfo);
CFIndex CFErrorGetCode(CFErrorRef err);
CFStringRef CFErrorGetDomain(CFErrorRef err);
// The description from userInfo, else a text made from the domain and code.
CFStringRef CFErrorCopyDescription(CFErrorRef err);

#ifdef __cplusplus
}
#endif

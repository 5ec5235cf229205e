// Base of the CoreFoundation stand-in: reference-counted objects shared by the application, the driver
// and the simulated host.
//
// Ownership follows the create/copy rule: the caller owns what a function with Create or Copy in its
// name returns and releases it with CFRelease(); Get functions return borrowed references. Retain and
// release are thread-safe; a mutable container must not be changed while another thread uses it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t Boolean;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;

typedef const void* CFTypeRef;
typedef const struct CFOpaqueAllocator* CFAllocatorRef;
typedef const struct CFOpaqueString* CFStringRef;
typedef struct CFOpaqueString* CFMutableStringRef;
typedef const struct CFOpaqueNumber* CFNumberRef;
typedef const struct CFOpaqueBoolean* CFBooleanRef;
typedef const struct CFOpaqueData* CFDataRef;
typedef const struct CFOpaqueArray* CFArrayRef;
typedef struct CFOpaqueArray* CFMutableArrayRef;
typedef const struct CFOpaqueDictionary* CFDictionaryRef;
typedef struct CFOpaqueDictionary* CFMutableDictionaryRef;
typedef const struct CFOpaqueUUID* CFUUIDRef;
typedef struct CFOpaqueError* CFErrorRef;
typedef CFTypeRef CFPropertyListRef;

typedef struct CFRange {
    CFIndex location;
    CFIndex length;
} CFRange;

typedef enum CFComparisonResult {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
} CFComparisonResult;

enum { kCFNotFound = -1 };

// Allocators are accepted for compatibility and ignored: every object comes from the C++ heap.
#define kCFAllocatorDefault ((CFAllocatorRef)0)
#define kCFAllocatorSystemDefault ((CFAllocatorRef)0)

// Null is accepted and ignored by CFRetain and CFRelease (the platform would crash).
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
// Equal when both are of the same type and hold the same value (numbers compare by value).
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
// Equal objects have equal hashes.
CFHashCode CFHash(CFTypeRef cf);
// A readable text of the value, for logs and test failures.
CFStringRef CFCopyDescription(CFTypeRef cf);

#ifdef __cplusplus
}
#endif

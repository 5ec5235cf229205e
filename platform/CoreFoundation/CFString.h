// Immutable Unicode text. Stored as UTF-8; lengths and ranges count UTF-16 units, as on the platform.
#pragma once

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 CFStringEncoding;

enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingUTF8 = 0x08000100,
};

enum { kCFCompareCaseInsensitive = 1 };

CFTypeID CFStringGetTypeID(void);

// Null when the bytes are not valid in the encoding (UTF-8, ASCII or ISO Latin 1; any other encoding
// is refused).
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);

// Length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef theString);
// Copies the text with a terminating zero. False (and an empty buffer when it has room for one byte)
// when the text does not fit or cannot be expressed in the encoding.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
// The string's own zero-terminated bytes when they are already in the encoding, else null. Valid as
// long as the string lives.
const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
// Upper bound of the bytes that `length` UTF-16 units need in the encoding, without the terminator.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Converts the UTF-16 range to bytes in the encoding. Characters that the encoding lacks become
// lossByte, or end the conversion when lossByte is 0. Returns the number of UTF-16 units converted; with
// a null buffer only counts the bytes (*usedBufLen).
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen);
// Compares by Unicode code points (or case-insensitively for ASCII letters).
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFOptionFlags options);

// The string behind CFSTR(): made once per distinct text, never freed, retain and release do nothing.
CFStringRef TolviCFStringMakeConstant(const char* cStr);

#ifdef __cplusplus
}
#endif

// A constant string from a UTF-8 literal. Safe to use from any thread.
#define CFSTR(cStr) TolviCFStringMakeConstant("" cStr "")

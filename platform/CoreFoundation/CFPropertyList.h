// Serialised property lists, for files on disk (plug-in storage, bundle information files).
//
// Property-list values are strings, numbers, booleans, data, arrays and dictionaries with string keys.
// The stand-in has one text format (UTF-8), whatever format is asked for:
//
//   "text" with \" \\ \n \r \t and \uXXXX escapes     a string
//   42, -7                                            an integer (read back as a 64-bit integer)
//   1.5, -2e-3, nan, +inf, -inf                       a floating-point number (read back as 64-bit)
//   true, false                                       a boolean
//   <0a1b2c>                                          data, as hexadecimal digits
//   ( value, value )                                  an array
//   { "key" = value; "key2" = value; }                a dictionary
//
// Whitespace and "//" comments to the end of a line may stand between tokens. Floating-point values
// are written with enough digits to read back bit for bit. A malformed text is refused with an error,
// never read in part.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFData.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CFPropertyListFormat {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200
} CFPropertyListFormat;

enum {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2
};

// Error codes of the property-list functions (domain "NSCocoaErrorDomain").
enum {
    kCFPropertyListReadCorruptError = 3840,
    kCFPropertyListWriteInvalidError = 3852,
};

// True when the value and everything it contains are property-list types with string keys.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
// Null (and *error set when error is not null; the caller releases it) when the value is not a valid
// property list.
CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);
// Null (and *error set) when the data is not one complete property list. *format, when given, is set
// to kCFPropertyListXMLFormat_v1_0, the format this stand-in reports for its text.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef alloc, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption);

#ifdef __cplusplus
}
#endif

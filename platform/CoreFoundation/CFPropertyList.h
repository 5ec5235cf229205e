// Serialised property lists, for files on disk (plug-in storage, bundle information files).
//
// Property-list values are strings, numbers, booleans, data, arrays and dictionaries with string keys
// (dates are not supported). Two formats are read:
//
// - The platform's XML format, which is also the one written (for a request of the binary format too,
//   which the stand-in does not have):
//       <?xml version="1.0" encoding="UTF-8"?>
//       <plist version="1.0">
//       <dict>
//           <key>name</key> <string>text</string>
//           <key>count</key> <integer>42</integer>   <key>gain</key> <real>0.5</real>
//           <key>on</key> <true/>   <key>bytes</key> <data>AAEC</data>   <key>list</key> <array/>
//       </dict>
//       </plist>
//   Reals are written with enough digits to read back bit for bit ("nan", "+infinity", "-infinity"
//   for the rest). A carriage return is written as a character reference, so that it reads back as
//   it was; so are the other control characters (but tab and line feed), which strict XML readers
//   refuse in any form, as they refuse the platform's own files that hold them.
// - An older text form, read for what was stored before (reported as kCFPropertyListOpenStepFormat,
//   never written, as on the platform):
//       "text" with \" \\ \n \r \t and \uXXXX escapes, 42, -7, 1.5, nan, +inf, -inf, true, false,
//       <0a1b2c> data, ( value, value ) arrays, { "key" = value; } dictionaries, "//" comments.
//
// A malformed property list is refused with an error, never read in part.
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
// The XML form. Null (and *error set when error is not null; the caller releases it) when the value is
// not a valid property list, or when the old text format is asked for.
CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);
// Null (and *error set) when the data is not one complete property list. *format, when given, is set
// to the format that was read.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef alloc, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption);

#ifdef __cplusplus
}
#endif

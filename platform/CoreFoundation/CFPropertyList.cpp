/*
 * Provides the public property-list entry points: validation, serialisation, parsing from data and
 * deep copying. isValid and deepCopy walk containers recursively under the same 512-level cap, so
 * a container that holds itself ends in false or null instead of unbounded recursion. CreateData
 * hands the tree to the XML writer. CreateWithData picks the XML reader or the older text reader
 * by looking at the bytes. Both turn a failure message into a CFError carrying a property-list
 * error code.
 */
#include "CFInternal.h"
#include "CFPropertyListReader.h"
#include "CFPropertyListXMLReader.h"

namespace {

// The root is depth 0, so a value nested 513 levels deep is refused, while one at 512 is accepted.
constexpr int maxDepth = 512;

bool isValid(CFTypeRef value, int depth) {
    if (!value || depth > maxDepth)
        return false;
    switch (CFGetTypeID(value)) {
    case cfimpl::StringType:
    case cfimpl::NumberType:
    case cfimpl::BooleanType:
    case cfimpl::DataType:
        return true;
    case cfimpl::ArrayType:
        for (const void* v : static_cast<CFArrayRef>(value)->values)
            if (!isValid(v, depth + 1))
                return false;
        return true;
    // Dictionary keys must be strings, and only values are recursed into. Keys are checked but
    // never descended.
    case cfimpl::DictionaryType:
        for (const auto& e : static_cast<CFDictionaryRef>(value)->entries)
            if (CFGetTypeID(e.key) != cfimpl::StringType || !isValid(e.value, depth + 1))
                return false;
        return true;
    default:
        return false;
    }
}

// Returns a +1 reference, or null if any element is null or too deep. Containers are rebuilt;
// every other value, including types isValid would refuse, is retained and shared. Dictionary keys
// are reused as they are, not copied.
CFTypeRef deepCopy(CFTypeRef value, int depth) {
    if (!value || depth > maxDepth)
        return nullptr;
    switch (CFGetTypeID(value)) {
    case cfimpl::ArrayType: {
        CFMutableArrayRef copy = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const void* v : static_cast<CFArrayRef>(value)->values) {
            CFTypeRef item = deepCopy(v, depth + 1);
            // One failed element fails the whole copy. The partial container is released so that
            // nothing leaks.
            if (!item) {
                CFRelease(copy);
                return nullptr;
            }
            CFArrayAppendValue(copy, item);
            // The container's callbacks retained the item, so dropping deepCopy's reference leaves
            // the container as its only owner.
            CFRelease(item);
        }
        return copy;
    }
    case cfimpl::DictionaryType: {
        CFMutableDictionaryRef copy = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
        for (const auto& e : static_cast<CFDictionaryRef>(value)->entries) {
            CFTypeRef item = deepCopy(e.value, depth + 1);
            if (!item) {
                CFRelease(copy);
                return nullptr;
            }
            CFDictionarySetValue(copy, e.key, item);
            CFRelease(item);
        }
        return copy;
    }
    default:
        // Leaves are immutable in the stand-in, so sharing them is a copy.
        return CFRetain(value);
    }
}

} // namespace

extern "C" Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat) {
    return isValid(plist, 0);
}

extern "C" CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList,
                                              CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
    // Cleared up front, so a caller that gets a result also sees a null error.
    if (error)
        *error = nullptr;
    if (format == kCFPropertyListOpenStepFormat) {
        // As on the platform: the old text format is read, never written.
        if (error)
            *error = cfimpl::makeError(kCFPropertyListWriteInvalidError,
                                       "property lists are not written in the old text format");
        return nullptr;
    }
    // The writer fills text on success, or sets why, which becomes the error's message.
    std::string text;
    std::string why;
    if (!cfimpl::writeXMLPropertyList(propertyList, text, why)) {
        if (error)
            *error = cfimpl::makeError(kCFPropertyListWriteInvalidError, why);
        return nullptr;
    }
    // The text is copied into the new data object with no terminating NUL.
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                        static_cast<CFIndex>(text.size()));
}

extern "C" CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                                          CFPropertyListFormat* format, CFErrorRef* error) {
    if (error)
        *error = nullptr;
    // Checked before touching data->bytes, so a non-data object is reported as corrupt instead of
    // being read as data.
    if (!data || CFGetTypeID(data) != cfimpl::DataType) {
        if (error)
            *error =
                cfimpl::makeError(kCFPropertyListReadCorruptError, "no data to read a property list from");
        return nullptr;
    }
    // The sniff alone decides the reader. If the chosen reader fails, the other is not tried, so
    // the message always comes from the chosen one.
    const bool xml = cfimpl::XMLPropertyListReader::looksLikeXML(data->bytes.data(), data->bytes.size());
    std::string why;
    CFPropertyListRef plist = nullptr;
    if (xml) {
        cfimpl::XMLPropertyListReader reader(data->bytes.data(), data->bytes.size());
        plist = reader.read();
        why = reader.error();
    } else {
        cfimpl::PropertyListReader reader(data->bytes.data(), data->bytes.size());
        plist = reader.read();
        why = reader.error();
    }
    if (!plist) {
        if (error)
            *error = cfimpl::makeError(kCFPropertyListReadCorruptError, why);
        return nullptr;
    }
    // *format is written only on success and is left untouched on failure.
    if (format)
        *format = xml ? kCFPropertyListXMLFormat_v1_0 : kCFPropertyListOpenStepFormat;
    return plist;
}

// The allocator and mutabilityOption are not consulted. Containers in the copy are always the
// mutable ones that deepCopy builds.
extern "C" CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                                          CFOptionFlags) {
    return deepCopy(propertyList, 0);
}

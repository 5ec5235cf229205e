// Internal layout of the stand-in's objects. Not for use outside platform/CoreFoundation.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace cfimpl {

enum TypeID : CFTypeID {
    StringType = 7,
    NumberType = 22,
    BooleanType = 21,
    DataType = 20,
    ArrayType = 19,
    DictionaryType = 18,
    UUIDType = 30,
    ErrorType = 31,
};

// Every object starts with this header. Constant objects (CFSTR strings, booleans, constant UUIDs)
// ignore retain and release and are never freed.
struct Object {
    constexpr Object(CFTypeID typeID, bool constant)
        : type(typeID)
        , isConstant(constant) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Called only with an object of the same type.
    virtual bool equals(const Object& other) const = 0;
    virtual CFHashCode hash() const = 0;

    std::atomic<CFIndex> refs{1};
    const CFTypeID type;
    const bool isConstant;
};

inline const Object* object(CFTypeRef cf) {
    return static_cast<const Object*>(cf);
}
inline Object* mutableObject(CFTypeRef cf) {
    return const_cast<Object*>(static_cast<const Object*>(cf));
}

bool isValidUTF8(const std::string& bytes);
CFHashCode hashBytes(const void* data, size_t size);
// The text form of a property list, or false when the value is not one.
bool writePropertyList(CFPropertyListRef plist, std::string& out, std::string& error);
// The XML form of a property list, or false when the value is not one.
bool writeXMLPropertyList(CFPropertyListRef plist, std::string& out, std::string& error);
CFErrorRef makeError(CFIndex code, const std::string& description);

// Owns a +1 reference while a reader builds a property list, so that an error half-way frees what was
// built.
struct Owned {
    CFTypeRef ref = nullptr;
    Owned() = default;
    explicit Owned(CFTypeRef r)
        : ref(r) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { CFRelease(ref); }
    CFTypeRef release() {
        CFTypeRef r = ref;
        ref = nullptr;
        return r;
    }
};

// The value of one hexadecimal digit, or -1.
int hexValue(char c);
// Appends a code point as UTF-8.
void appendUTF8(std::string& out, char32_t cp);

// Callbacks that make a container retain, release, describe and compare CF objects.
const void* retainCallBack(CFAllocatorRef, const void* value);
void releaseCallBack(CFAllocatorRef, const void* value);
CFStringRef copyDescriptionCallBack(const void* value);
Boolean equalCallBack(const void* a, const void* b);

} // namespace cfimpl

struct CFOpaqueString final : cfimpl::Object {
    CFOpaqueString(std::string utf8Text, bool constant);
    bool equals(const Object& other) const override;
    CFHashCode hash() const override;

    const std::string utf8;
    const CFIndex utf16Length;
};

struct CFOpaqueNumber final : cfimpl::Object {
    CFOpaqueNumber(CFNumberType numberType, bool floating, SInt64 integer, double real);
    bool equals(const Object& other) const override;
    CFHashCode hash() const override;

    const CFNumberType numberType;
    const bool isFloat;
    const SInt64 integerValue;
    const double realValue;
};

struct CFOpaqueBoolean final : cfimpl::Object {
    explicit constexpr CFOpaqueBoolean(bool v)
        : Object(cfimpl::BooleanType, true)
        , value(v) {}
    bool equals(const Object& other) const override;
    CFHashCode hash() const override { return value ? 1 : 0; }

    const bool value;
};

struct CFOpaqueData final : cfimpl::Object {
    explicit CFOpaqueData(std::vector<UInt8> data)
        : Object(cfimpl::DataType, false)
        , bytes(std::move(data)) {}
    bool equals(const Object& other) const override;
    CFHashCode hash() const override;

    const std::vector<UInt8> bytes;
};

struct CFOpaqueArray final : cfimpl::Object {
    explicit CFOpaqueArray(const CFArrayCallBacks* callBacks);
    ~CFOpaqueArray() override;
    bool equals(const Object& other) const override;
    CFHashCode hash() const override { return static_cast<CFHashCode>(values.size()); }

    const void* retainValue(const void* value) const;
    void releaseValue(const void* value) const;
    bool valuesEqual(const void* a, const void* b) const;

    CFArrayCallBacks callBacks{};
    std::vector<const void*> values;
};

struct CFOpaqueDictionary final : cfimpl::Object {
    CFOpaqueDictionary(const CFDictionaryKeyCallBacks* keyCallBacks,
                       const CFDictionaryValueCallBacks* valueCallBacks);
    ~CFOpaqueDictionary() override;
    bool equals(const Object& other) const override;
    CFHashCode hash() const override { return static_cast<CFHashCode>(entries.size()); }

    // Index of the key in entries, or -1.
    CFIndex find(const void* key) const;
    void set(const void* key, const void* value);
    void removeAt(size_t index);

    struct Entry {
        const void* key;
        const void* value;
        CFHashCode keyHash;
    };
    CFDictionaryKeyCallBacks keyCallBacks{};
    CFDictionaryValueCallBacks valueCallBacks{};
    std::vector<Entry> entries;
};

struct CFOpaqueUUID final : cfimpl::Object {
    CFOpaqueUUID(const std::array<UInt8, 16>& b, bool constant)
        : Object(cfimpl::UUIDType, constant)
        , bytes(b) {}
    bool equals(const Object& other) const override;
    CFHashCode hash() const override { return cfimpl::hashBytes(bytes.data(), bytes.size()); }

    const std::array<UInt8, 16> bytes;
};

struct CFOpaqueError final : cfimpl::Object {
    CFOpaqueError(CFStringRef errorDomain, CFIndex errorCode, CFDictionaryRef info);
    ~CFOpaqueError() override;
    bool equals(const Object& other) const override;
    CFHashCode hash() const override { return static_cast<CFHashCode>(code); }

    CFStringRef domain;
    const CFIndex code;
    CFDictionaryRef userInfo;
};

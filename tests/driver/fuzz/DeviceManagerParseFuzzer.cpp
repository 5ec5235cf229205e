// libFuzzer target for the list property's parser: whatever property list a client writes, parse()
// must not crash and must return only entries that keep the list's rules, and what encode() makes of
// them must parse back to the same entries.
//
// Each input is used twice: as property-list text decoded by the CoreFoundation stand-in (so the
// seeds and the fuzzer's dictionary speak the value's own syntax), and as the script of a small
// generator that builds arrays, dictionaries, strings of any content, numbers and nesting directly.
#include "DeviceManager.h"

#include <CoreFoundation/CFRef.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using tolvi_bridge::DeviceManager;
using tolvi_bridge::Entry;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "rule broken: %s\n", what);
    std::abort();
}

bool validUTF8(const std::string& s) {
    cf::Ref<CFStringRef> check = cf::string(s);
    return static_cast<bool>(check);
}

void checkEntries(const std::vector<Entry>& entries) {
    if (entries.size() > DeviceManager::maximumEntries)
        fail("more than 16 entries");
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.uid.size() < 30 || e.uid.size() > 128 || e.uid.compare(0, 29, DeviceManager::uidPrefix) != 0)
            fail("uid");
        if (e.name.empty() || e.name.size() > 64)
            fail("name length");
        if (!validUTF8(e.uid) || !validUTF8(e.name))
            fail("not UTF-8");
        for (size_t j = 0; j < i; ++j)
            if (entries[j].uid == e.uid)
                fail("repeated uid");
    }
    cf::Ref<CFArrayRef> encoded(DeviceManager::encode(entries));
    if (DeviceManager::parse(encoded.get()) != entries)
        fail("encode/parse round trip");
}

// Reads the fuzz bytes as a script for building a value.
class Generator {
public:
    Generator(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size) {}

    cf::Ref<CFTypeRef> value(int depth = 0) {
        switch (depth > 3 ? byte() % 4 : byte() % 7) {
        case 0:
            return string();
        case 1:
            return uidString();
        case 2: {
            SInt64 n = static_cast<SInt64>(byte()) - 100;
            return cf::Ref<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &n));
        }
        case 3:
            return cf::Ref<CFTypeRef>(CFDataCreate(nullptr, data_ + pos_, 0));
        case 4:
        case 5:
            return dictionary(depth);
        default:
            return array(depth);
        }
    }

    cf::Ref<CFTypeRef> array(int depth) {
        cf::Ref<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        const int count = byte() % 24;
        for (int i = 0; i < count && pos_ < size_; ++i)
            append(a.get(), value(depth + 1));
        return cf::Ref<CFTypeRef>(a.release());
    }

private:
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    static void append(CFMutableArrayRef a, const cf::Ref<CFTypeRef>& v) {
        if (v)
            CFArrayAppendValue(a, v.get());
    }

    cf::Ref<CFTypeRef> dictionary(int depth) {
        cf::Ref<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        const int count = byte() % 4;
        for (int i = 0; i < count; ++i) {
            const uint8_t k = byte();
            CFStringRef key = k % 3 == 0 ? CFSTR("uid") : k % 3 == 1 ? CFSTR("name") : CFSTR("other");
            cf::Ref<CFTypeRef> v = (k & 0x80) ? uidString() : value(depth + 1);
            if (v)
                CFDictionarySetValue(d.get(), key, v.get());
        }
        return cf::Ref<CFTypeRef>(d.release());
    }

    // Text of any Unicode content: UTF-8 when the bytes are, Latin-1 otherwise; lengths up to ~700 bytes.
    cf::Ref<CFTypeRef> string(const std::string& prefix = {}) {
        size_t length = byte();
        if (length & 0x80)
            length = (length & 0x7F) * 6;
        std::string bytes = prefix;
        for (size_t i = 0; i < length && pos_ < size_; ++i)
            bytes.push_back(static_cast<char>(byte()));
        cf::Ref<CFStringRef> s = cf::string(bytes);
        if (!s)
            s.reset(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                            static_cast<CFIndex>(bytes.size()), kCFStringEncodingISOLatin1,
                                            false));
        return cf::Ref<CFTypeRef>(s.release());
    }

    cf::Ref<CFTypeRef> uidString() {
        return string(byte() % 8 == 0 ? "com.tolvi.audiobridge.device"
                                      : std::string(DeviceManager::uidPrefix));
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cf::Ref<CFDataRef> bytes(CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
    cf::Ref<CFPropertyListRef> decoded(
        CFPropertyListCreateWithData(nullptr, bytes.get(), 0, nullptr, nullptr));
    checkEntries(DeviceManager::parse(decoded.get()));

    Generator generator(data, size);
    cf::Ref<CFTypeRef> built = size > 0 && data[0] % 5 == 0 ? generator.value() : generator.array(0);
    checkEntries(DeviceManager::parse(built.get()));
    return 0;
}

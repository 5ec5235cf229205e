/*
 * Creates, parses, formats and interns 16-byte identifiers held in CFOpaqueUUID objects. Random
 * identifiers come from one process-wide 64-bit Mersenne Twister, seeded once from
 * std::random_device and used under a mutex; the other constructors copy the caller's bytes
 * unchanged. Parsing and formatting share the 8-4-4-4-12 layout: a dash goes before bytes 4, 6, 8
 * and 10 when writing, and is expected at text positions 8, 13, 18 and 23 when reading. Constant
 * identifiers live in a map that is never freed, and they are the only objects built with true as
 * the second constructor argument.
 */
#include "CFInternal.h"

#include <map>
#include <mutex>
#include <random>

namespace {

using Bytes = std::array<UInt8, 16>;

} // namespace

// Equality is byte-for-byte over all 16 bytes, and the static_cast relies on the caller having
// already matched the type.
bool CFOpaqueUUID::equals(const Object& other) const {
    return bytes == static_cast<const CFOpaqueUUID&>(other).bytes;
}

extern "C" CFTypeID CFUUIDGetTypeID(void) {
    return cfimpl::UUIDType;
}

extern "C" CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    Bytes b{};
    {
        std::lock_guard lock(mutex);
        // Two draws fill the 16 bytes, at i = 0 and i = 8; byte k of a draw takes bits 8k to 8k+7,
        // so the low byte of each draw comes first.
        for (size_t i = 0; i < b.size(); i += 8) {
            const uint64_t r = generator();
            for (size_t k = 0; k < 8; ++k)
                b[i + k] = static_cast<UInt8>(r >> (8 * k));
        }
    }
    // Keeps the low nibble and forces the high nibble to 4, so 0xA7 becomes 0x47.
    b[6] = static_cast<UInt8>((b[6] & 0x0F) | 0x40); // version 4
    // Keeps the low six bits and sets the top two to binary 10, so 0xFF becomes 0xBF.
    b[8] = static_cast<UInt8>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    return new CFOpaqueUUID(b, false);
}

extern "C" CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4,
                                           UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10,
                                           UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15) {
    return new CFOpaqueUUID(Bytes{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15},
                            false);
}

extern "C" CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes u) {
    return new CFOpaqueUUID(Bytes{u.byte0, u.byte1, u.byte2, u.byte3, u.byte4, u.byte5, u.byte6, u.byte7,
                                  u.byte8, u.byte9, u.byte10, u.byte11, u.byte12, u.byte13, u.byte14,
                                  u.byte15},
                            false);
}

extern "C" CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
    // When no UTF-8 pointer is available, the whole parse fails and returns null.
    const char* text = CFStringGetCStringPtr(uuidStr, kCFStringEncodingUTF8);
    if (!text)
        return nullptr;
    const std::string s = text;
    // The exact length of 32 digits plus 4 dashes keeps out at or below 16 and s[i + 1] in range:
    // the last pair starts at position 34.
    if (s.size() != 36)
        return nullptr;
    Bytes b{};
    size_t out = 0;
    for (size_t i = 0; i < s.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-')
                return nullptr;
            ++i;
            continue;
        }
        // A negative result marks a character that is not a hexadecimal digit.
        const int hi = cfimpl::hexValue(s[i]);
        const int lo = cfimpl::hexValue(s[i + 1]);
        if (hi < 0 || lo < 0)
            return nullptr;
        // For example, "4A" gives 4 * 16 + 10 = 74.
        b[out++] = static_cast<UInt8>(hi * 16 + lo);
        i += 2;
    }
    return new CFOpaqueUUID(b, false);
}

extern "C" CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
    if (!uuid)
        return nullptr;
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += digits[uuid->bytes[i] >> 4];
        s += digits[uuid->bytes[i] & 0x0F];
    }
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}

extern "C" CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3,
                                                    UInt8 b4, UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8,
                                                    UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13,
                                                    UInt8 b14, UInt8 b15) {
    // Interned and never freed, like CFSTR strings.
    static std::mutex mutex;
    // The map is allocated on the heap and never deleted. Find and emplace run under one lock, so
    // concurrent calls with equal bytes get the same pointer.
    static auto* table = new std::map<Bytes, CFOpaqueUUID*>();
    const Bytes b{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
    std::lock_guard lock(mutex);
    auto it = table->find(b);
    if (it == table->end())
        it = table->emplace(b, new CFOpaqueUUID(b, true)).first;
    return it->second;
}

// A null identifier yields all-zero bytes.
extern "C" CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
    CFUUIDBytes u{};
    if (!uuid)
        return u;
    const Bytes& b = uuid->bytes;
    u = CFUUIDBytes{b[0], b[1], b[2],  b[3],  b[4],  b[5],  b[6],  b[7],
                    b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
    return u;
}

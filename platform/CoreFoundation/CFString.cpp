/*
 * Implements the string type, which keeps its text as UTF-8 with a UTF-16 length computed once at
 * construction, so lengths and ranges count UTF-16 units. Creation accepts UTF-8, ASCII or ISO
 * Latin-1 bytes, converts them to UTF-8 and refuses bytes that are not valid in the encoding.
 * CFStringGetBytes converts back one code point at a time, and the C-string functions are built on
 * it. The cfimpl UTF-8 helpers here are also used elsewhere, for instance by the XML property-list
 * reader. Constant strings are interned in a process-wide table under a mutex.
 */
#include "CFInternal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Decodes one UTF-8 sequence at bytes[i]; returns its length, or 0 when it is malformed (overlong,
// surrogate, beyond U+10FFFF, truncated).
size_t decodeUTF8(const std::string& bytes, size_t i, char32_t& cp) {
    // i must lie inside the string. "é" (C3 A9) gives 0xE9 with length 2. The overlong C0 80
    // decodes to 0, below the two-byte minimum of 0x80, and is refused.
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > bytes.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

CFIndex utf16LengthOf(const std::string& utf8) {
    CFIndex n = 0;
    char32_t cp = 0;
    for (size_t i = 0; i < utf8.size();) {
        const size_t len = decodeUTF8(utf8, i, cp);
        // A code point above U+FFFF takes a surrogate pair, so "a" followed by an emoji is 3
        // units.
        n += cp > 0xFFFF ? 2 : 1;
        i += len ? len : 1;
    }
    return n;
}

// With any other encoding the creators return null and CFStringGetBytes converts nothing.
bool isSupported(CFStringEncoding encoding) {
    return encoding == kCFStringEncodingUTF8 || encoding == kCFStringEncodingASCII ||
           encoding == kCFStringEncodingISOLatin1;
}

// The string's text in UTF-8, from bytes in the encoding; false when the bytes are not valid in it.
bool toUTF8(const UInt8* bytes, size_t size, CFStringEncoding encoding, bool external, std::string& out) {
    if (encoding == kCFStringEncodingUTF8) {
        out.assign(reinterpret_cast<const char*>(bytes), size);
        // The byte-order mark is dropped only for an external representation; otherwise it stays
        // in the text as U+FEFF.
        if (external && out.compare(0, 3, "\xEF\xBB\xBF") == 0)
            out.erase(0, 3);
        return cfimpl::isValidUTF8(out);
    }
    out.clear();
    // In ASCII and Latin-1 each byte is its own code point, so Latin-1 0xE9 becomes C3 A9.
    for (size_t i = 0; i < size; ++i) {
        if (encoding == kCFStringEncodingASCII && bytes[i] >= 0x80)
            return false;
        cfimpl::appendUTF8(out, bytes[i]);
    }
    return true;
}

// Bytes of one code point in the encoding; false when the encoding lacks it.
bool encodeCodePoint(char32_t cp, CFStringEncoding encoding, std::string& out) {
    if (encoding == kCFStringEncodingUTF8) {
        cfimpl::appendUTF8(out, cp);
        return true;
    }
    // Latin-1 covers U+0000 to U+00FF, and ASCII only up to U+007F.
    const char32_t limit = encoding == kCFStringEncodingASCII ? 0x80 : 0x100;
    if (cp >= limit)
        return false;
    out += static_cast<char>(cp);
    return true;
}

const CFOpaqueString* impl(CFStringRef s) {
    return s;
}

} // namespace

// Empty input is valid; the walk stops with false at the first malformed sequence.
bool cfimpl::isValidUTF8(const std::string& bytes) {
    char32_t cp = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = decodeUTF8(bytes, i, cp);
        if (!len)
            return false;
        i += len;
    }
    return true;
}

int cfimpl::hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Callers keep cp at or below U+10FFFF. The four branches give 1 to 4 bytes; U+20AC, for example,
// gives E2 82 AC.
void cfimpl::appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

CFOpaqueString::CFOpaqueString(std::string utf8Text, bool constant)
    : Object(cfimpl::StringType, constant)
    , utf8(std::move(utf8Text))
    , utf16Length(utf16LengthOf(utf8)) {}

// Strings are equal only when their UTF-8 bytes are equal, so case or normalization differences
// make them unequal. hash() reads the same bytes, so equal strings hash alike.
bool CFOpaqueString::equals(const Object& other) const {
    return utf8 == static_cast<const CFOpaqueString&>(other).utf8;
}

CFHashCode CFOpaqueString::hash() const {
    return cfimpl::hashBytes(utf8.data(), utf8.size());
}

extern "C" CFTypeID CFStringGetTypeID(void) {
    return cfimpl::StringType;
}

extern "C" CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr,
                                                 CFStringEncoding encoding) {
    if (!cStr)
        return nullptr;
    // strlen ends the text at the first zero byte.
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(cStr),
                                   static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

extern "C" CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                               CFStringEncoding encoding, Boolean isExternalRepresentation) {
    if (numBytes < 0 || (!bytes && numBytes > 0) || !isSupported(encoding))
        return nullptr;
    std::string text;
    if (!toUTF8(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation, text))
        return nullptr;
    return new CFOpaqueString(std::move(text), false);
}

extern "C" CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
    // Returns the same object with one more retain rather than creating a new one.
    return static_cast<CFStringRef>(CFRetain(theString));
}

extern "C" CFIndex CFStringGetLength(CFStringRef theString) {
    return theString ? impl(theString)->utf16Length : 0;
}

extern "C" CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                                    UInt8 lossByte, Boolean, UInt8* buffer, CFIndex maxBufLen,
                                    CFIndex* usedBufLen) {
    // Returns the number of UTF-16 units converted and reports the bytes produced. With a null
    // buffer nothing is written and used is the size needed, which is how cf::toString sizes its
    // buffer.
    CFIndex converted = 0;
    CFIndex used = 0;
    if (theString && isSupported(encoding) && range.location >= 0 && range.length >= 0) {
        const std::string& text = impl(theString)->utf8;
        const CFIndex end = range.location + range.length;
        CFIndex unit = 0;
        char32_t cp = 0;
        std::string piece;
        // Units are counted from the start of the string, and conversion runs only from
        // range.location up to the range's end.
        for (size_t i = 0; i < text.size() && unit < end;) {
            const size_t len = decodeUTF8(text, i, cp);
            const CFIndex units = cp > 0xFFFF ? 2 : 1;
            i += len;
            if (unit >= range.location) {
                // A surrogate pair cut by the range's end is not converted, as the platform does.
                if (unit + units > end)
                    break;
                piece.clear();
                // With lossByte 0, conversion stops at the first character the encoding lacks;
                // otherwise that byte takes its place. "é" to ASCII with '?' gives "?", one unit
                // converted.
                if (!encodeCodePoint(cp, encoding, piece)) {
                    if (!lossByte)
                        break;
                    piece.assign(1, static_cast<char>(lossByte));
                }
                // When the buffer is full, conversion stops before a whole character and never
                // writes part of its bytes.
                if (buffer && used + static_cast<CFIndex>(piece.size()) > maxBufLen)
                    break;
                if (buffer)
                    std::memcpy(buffer + used, piece.data(), piece.size());
                used += static_cast<CFIndex>(piece.size());
                converted += units;
            }
            unit += units;
        }
    }
    if (usedBufLen)
        *usedBufLen = used;
    return converted;
}

extern "C" Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                      CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0)
        return false;
    // The buffer is emptied first, so every later failure leaves an empty C string.
    buffer[0] = '\0';
    if (!theString)
        return false;
    const CFIndex length = impl(theString)->utf16Length;
    CFIndex used = 0;
    // One byte is held back for the terminator and no loss byte is allowed, so only a complete
    // conversion succeeds. "héllo" in Latin-1 needs a bufferSize of at least 6.
    const CFIndex converted = CFStringGetBytes(theString, CFRange{0, length}, encoding, 0, false,
                                               reinterpret_cast<UInt8*>(buffer), bufferSize - 1, &used);
    if (converted != length) {
        buffer[0] = '\0';
        return false;
    }
    buffer[used] = '\0';
    return true;
}

extern "C" const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
    if (!theString)
        return nullptr;
    // The returned pointer points into the string's own storage and stays valid as long as the
    // string does.
    const std::string& text = impl(theString)->utf8;
    if (encoding == kCFStringEncodingUTF8)
        return text.c_str();
    if (encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingISOLatin1) {
        // The stored bytes are these encodings' bytes only when all of them are ASCII.
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
        return ascii ? text.c_str() : nullptr;
    }
    return nullptr;
}

extern "C" CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // ASCII and Latin-1 need one byte per unit.
    if (length < 0 || !isSupported(encoding))
        return kCFNotFound;
    // One UTF-16 unit needs at most 3 bytes of UTF-8 (a surrogate pair needs 4 for 2 units).
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

extern "C" CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                              CFOptionFlags options) {
    // A null string compares as the empty string. The texts are copied because case folding
    // changes them.
    std::string a = theString1 ? impl(theString1)->utf8 : std::string();
    std::string b = theString2 ? impl(theString2)->utf8 : std::string();
    if (options & kCFCompareCaseInsensitive) {
        // Only ASCII letters are folded, so "É" and "é" still differ.
        auto lower = [](std::string& s) {
            for (char& c : s)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
        };
        lower(a);
        lower(b);
    }
    // Byte order of UTF-8 is code-point order.
    const int r = a.compare(b);
    return r < 0 ? kCFCompareLessThan : r > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

extern "C" CFStringRef TolviCFStringMakeConstant(const char* cStr) {
    // Constant strings are interned by text and live until the process ends (leaked on purpose: code
    // may still use them during static destruction).
    static std::mutex mutex;
    static auto* table = new std::unordered_map<std::string, CFOpaqueString*>();
    // A null argument is interned as the empty string. The table key is the raw C text, taken
    // before any conversion.
    std::string text = cStr ? cStr : "";
    // Lookup and insertion happen under one lock, so concurrent first calls with the same text
    // share one object.
    std::lock_guard lock(mutex);
    auto it = table->find(text);
    if (it != table->end())
        return it->second;
    std::string utf8;
    // Text that is not valid UTF-8 is read as Latin-1, which accepts every byte, so a constant is
    // always created.
    if (!toUTF8(reinterpret_cast<const UInt8*>(text.data()), text.size(), kCFStringEncodingUTF8, false, utf8))
        toUTF8(reinterpret_cast<const UInt8*>(text.data()), text.size(), kCFStringEncodingISOLatin1, false,
               utf8);
    auto* s = new CFOpaqueString(std::move(utf8), true);
    table->emplace(std::move(text), s);
    return s;
}

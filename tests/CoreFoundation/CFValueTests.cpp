// Strings, numbers, booleans, data, UUIDs and the reference-counting rules.
#include <CoreFoundation/CFRef.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A new string starts with one reference owned by the caller; the count goes 1, then 2 after the
// retain, 1 after a release, and the last release frees it.
TEST(CFBase, CreateReturnsOwnedReferenceAndReleaseFreesIt) {
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "hello", kCFStringEncodingUTF8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    // CFRetain hands back the same pointer, so it can be used inline.
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s); // freed; AddressSanitizer catches any later use
    // Releasing null is expected to do nothing rather than crash.
    CFRelease(nullptr);
}

// Compile-time strings and the boolean singletons ignore releases: three extra releases still
// leave the constant readable.
TEST(CFBase, ConstantsIgnoreRetainAndRelease) {
    CFStringRef a = CFSTR("constant");
    // The same literal yields the same object, so the pointers compare equal.
    EXPECT_EQ(a, CFSTR("constant"));
    for (int i = 0; i < 3; ++i)
        CFRelease(a);
    EXPECT_STREQ(CFStringGetCStringPtr(a, kCFStringEncodingUTF8), "constant");
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
}

// Four threads each do 10000 retain/release pairs on one object; the count can end at 1 only if no
// increment or decrement is lost between threads.
TEST(CFBase, RetainAndReleaseFromManyThreadsKeepTheCount) {
    CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("x"), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([d] {
            for (int i = 0; i < 10000; ++i) {
                CFRetain(d);
                CFRelease(d);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(CFGetRetainCount(d), 1);
    CFRelease(d);
}

TEST(CFBase, EqualAndHashAcrossTypes) {
    cf::Ref<CFStringRef> s1 = cf::string("abc");
    cf::Ref<CFStringRef> s2 = cf::string("abc");
    // Two creations give two objects, yet they must compare equal and hash alike, as hashed
    // containers need.
    EXPECT_NE(s1.get(), s2.get());
    EXPECT_TRUE(CFEqual(s1.get(), s2.get()));
    EXPECT_EQ(CFHash(s1.get()), CFHash(s2.get()));
    EXPECT_TRUE(CFEqual(s1.get(), CFSTR("abc")));
    cf::Ref<CFDataRef> d(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("abc"), 3));
    // The same three bytes in a different type are not equal.
    EXPECT_FALSE(CFEqual(s1.get(), d.get()));
    EXPECT_FALSE(CFEqual(s1.get(), nullptr));
    EXPECT_EQ(CFGetTypeID(s1.get()), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(d.get()), CFDataGetTypeID());
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
}

// Length is counted in UTF-16 units, not bytes: a four-byte UTF-8 sequence becomes a surrogate
// pair, so with "x" it counts 3.
TEST(CFString, LengthCountsUTF16Units) {
    struct Case {
        const char* utf8;
        CFIndex length;
    } cases[] = {{"", 0}, {"abc", 3}, {"h\xC3\xA9", 2}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x8E\xB5x", 3}};
    for (const auto& c : cases) {
        cf::Ref<CFStringRef> s(CFStringCreateWithCString(nullptr, c.utf8, kCFStringEncodingUTF8));
        ASSERT_TRUE(s) << c.utf8;
        EXPECT_EQ(CFStringGetLength(s.get()), c.length) << c.utf8;
        EXPECT_EQ(cf::toString(s.get()), c.utf8);
        // The maximum size for the length must cover the real UTF-8 byte count, so a buffer sized
        // from it never truncates.
        EXPECT_GE(CFStringGetMaximumSizeForEncoding(c.length, kCFStringEncodingUTF8),
                  static_cast<CFIndex>(std::strlen(c.utf8)));
    }
}

// None of these byte strings is well-formed UTF-8, so each create returns null instead of a
// string.
TEST(CFString, InvalidBytesAreRefused) {
    const char* bad[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    for (const char* b : bad)
        EXPECT_EQ(CFStringCreateWithCString(nullptr, b, kCFStringEncodingUTF8), nullptr);
    // A byte above 0x7F has no ASCII meaning, so the ASCII create fails.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
    // cf::string wraps the same create, so a refused input gives an empty Ref that tests false.
    EXPECT_FALSE(cf::string("\xC3"));
}

TEST(CFString, GetCStringNeedsRoomForTheTerminator) {
    cf::Ref<CFStringRef> s = cf::string("h\xC3\xA9llo"); // 6 bytes of UTF-8
    char buffer[16];
    // The size passed includes the terminator: 6 bytes of text need 7.
    EXPECT_FALSE(CFStringGetCString(s.get(), buffer, 6, kCFStringEncodingUTF8));
    // A failed copy leaves an empty string, not a partial prefix.
    EXPECT_STREQ(buffer, "");
    ASSERT_TRUE(CFStringGetCString(s.get(), buffer, 7, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "h\xC3\xA9llo");
    // The two-byte sequence has no ASCII form, while Latin-1 stores it as the single byte the
    // expected buffer shows.
    EXPECT_FALSE(CFStringGetCString(s.get(), buffer, sizeof buffer, kCFStringEncodingASCII));
    ASSERT_TRUE(CFStringGetCString(s.get(), buffer, sizeof buffer, kCFStringEncodingISOLatin1));
    EXPECT_STREQ(buffer, "h\xE9llo");
    // With no representation in the encoding there is no direct pointer, so callers must fall back
    // to CFStringGetCString.
    EXPECT_EQ(CFStringGetCStringPtr(s.get(), kCFStringEncodingASCII), nullptr);
}

// Latin-1 input is converted to Unicode on creation, so it reads back as UTF-8 and equals the
// UTF-8 literal.
TEST(CFString, Latin1BytesBecomeUnicode) {
    cf::Ref<CFStringRef> s(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingISOLatin1));
    EXPECT_EQ(cf::toString(s.get()), "caf\xC3\xA9");
    EXPECT_EQ(CFStringCompare(s.get(), CFSTR("caf\xC3\xA9"), 0), kCFCompareEqualTo);
    EXPECT_EQ(CFStringCompare(CFSTR("ABC"), CFSTR("abd"), kCFCompareCaseInsensitive), kCFCompareLessThan);
}

TEST(CFString, EmbeddedZeroSurvivesToString) {
    const UInt8 bytes[] = {'a', 0, 'b'};
    // The explicit length keeps the zero byte, so toString must build its result from the length
    // rather than stop at the zero.
    cf::Ref<CFStringRef> s(CFStringCreateWithBytes(nullptr, bytes, 3, kCFStringEncodingUTF8, false));
    EXPECT_EQ(cf::toString(s.get()), std::string("a\0b", 3));
    // A null string maps to nullopt, not to an empty string.
    EXPECT_EQ(cf::toString(nullptr), std::nullopt);
}

// CFNumberGetValue writes the converted value but returns false when the conversion loses
// information.
TEST(CFNumber, ConversionsReportExactness) {
    SInt32 i32 = 300;
    cf::Ref<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &i32));
    int8_t i8 = 0;
    // 300 lies outside int8_t's range of -128 to 127.
    EXPECT_FALSE(CFNumberGetValue(n.get(), kCFNumberSInt8Type, &i8));
    double d = 0;
    EXPECT_TRUE(CFNumberGetValue(n.get(), kCFNumberFloat64Type, &d));
    EXPECT_EQ(d, 300.0);
    EXPECT_FALSE(CFNumberIsFloatType(n.get()));

    double half = 2.5;
    cf::Ref<CFNumberRef> r(CFNumberCreate(nullptr, kCFNumberDoubleType, &half));
    SInt64 i64 = 0;
    // 2.5 has a fraction, so the integer read reports loss yet still stores the truncated 2.
    EXPECT_FALSE(CFNumberGetValue(r.get(), kCFNumberSInt64Type, &i64));
    EXPECT_EQ(i64, 2);
    float f = 0;
    EXPECT_TRUE(CFNumberGetValue(r.get(), kCFNumberFloat32Type, &f));
    EXPECT_EQ(f, 2.5f);
    double third = 1.0 / 3.0;
    cf::Ref<CFNumberRef> t(CFNumberCreate(nullptr, kCFNumberFloat64Type, &third));
    // One third needs more precision than float has, so narrowing reports loss.
    EXPECT_FALSE(CFNumberGetValue(t.get(), kCFNumberFloat32Type, &f));

    // 2^53 + 1 is the first integer a double cannot hold exactly, so the Float64 read rounds and
    // returns false.
    SInt64 big = (SInt64(1) << 53) + 1;
    cf::Ref<CFNumberRef> b(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    EXPECT_FALSE(CFNumberGetValue(b.get(), kCFNumberFloat64Type, &d));
    EXPECT_EQ(CFNumberCreate(nullptr, static_cast<CFNumberType>(99), &big), nullptr);
}

TEST(CFNumber, IntegerAndFloatCompareByValue) {
    int three = 3;
    double threeReal = 3.0;
    double threeAndABit = 3.25;
    cf::Ref<CFNumberRef> a(CFNumberCreate(nullptr, kCFNumberIntType, &three));
    cf::Ref<CFNumberRef> b(CFNumberCreate(nullptr, kCFNumberDoubleType, &threeReal));
    cf::Ref<CFNumberRef> c(CFNumberCreate(nullptr, kCFNumberDoubleType, &threeAndABit));
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
    EXPECT_FALSE(CFEqual(a.get(), c.get()));
}

TEST(CFData, CopiesTheBytes) {
    UInt8 bytes[] = {1, 2, 3};
    cf::Ref<CFDataRef> d(CFDataCreate(nullptr, bytes, 3));
    // Changing the source after creation leaves the first byte at 1, showing the bytes were
    // copied.
    bytes[0] = 9;
    EXPECT_EQ(CFDataGetLength(d.get()), 3);
    EXPECT_EQ(CFDataGetBytePtr(d.get())[0], 1);
    cf::Ref<CFDataRef> empty(CFDataCreate(nullptr, nullptr, 0));
    EXPECT_EQ(CFDataGetLength(empty.get()), 0);
    // A null pointer is accepted only with length zero.
    EXPECT_EQ(CFDataCreate(nullptr, nullptr, 4), nullptr);
}

TEST(CFUUID, StringFormRoundTrips) {
    CFUUIDRef type = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                                    0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB);
    // Constant UUIDs are interned, so the same sixteen bytes give the same pointer.
    EXPECT_EQ(type, CFUUIDGetConstantUUIDWithBytes(nullptr, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                                   0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB));
    cf::Ref<CFStringRef> text(CFUUIDCreateString(nullptr, type));
    // Output is uppercase hex in 8-4-4-4-12 groups; parsing accepts lowercase.
    EXPECT_EQ(cf::toString(text.get()), "443ABAB8-E7B3-491A-B985-BEB9187030DB");
    cf::Ref<CFUUIDRef> parsed(CFUUIDCreateFromString(nullptr, CFSTR("443abab8-e7b3-491a-b985-beb9187030db")));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(CFEqual(parsed.get(), type));
    EXPECT_EQ(CFUUIDGetUUIDBytes(parsed.get()).byte15, 0xDB);

    // Empty, no hyphens, one digit short, one character extra, a non-hex digit and a wrong
    // separator each fail parsing.
    const char* malformed[] = {"",
                               "443ABAB8E7B3491AB985BEB9187030DB",
                               "443ABAB8-E7B3-491A-B985-BEB9187030D",
                               "443ABAB8-E7B3-491A-B985-BEB9187030DBX",
                               "G43ABAB8-E7B3-491A-B985-BEB9187030DB",
                               "443ABAB8+E7B3-491A-B985-BEB9187030DB"};
    for (const char* m : malformed) {
        cf::Ref<CFStringRef> s = cf::string(m);
        EXPECT_EQ(CFUUIDCreateFromString(nullptr, s.get()), nullptr) << m;
    }
}

TEST(CFUUID, CreateMakesDistinctVersion4Identifiers) {
    cf::Ref<CFUUIDRef> a(CFUUIDCreate(nullptr));
    cf::Ref<CFUUIDRef> b(CFUUIDCreate(nullptr));
    EXPECT_FALSE(CFEqual(a.get(), b.get()));
    // The high four bits of byte6 hold the UUID version.
    EXPECT_EQ(CFUUIDGetUUIDBytes(a.get()).byte6 >> 4, 4);
}

TEST(CFRef, OwnsExactlyOneReference) {
    CFStringRef raw = CFStringCreateWithCString(nullptr, "owned", kCFStringEncodingUTF8);
    {
        cf::Ref<CFStringRef> a(raw);
        // Copying retains, so the count is 2.
        cf::Ref<CFStringRef> b = a;
        EXPECT_EQ(CFGetRetainCount(raw), 2);
        // Moving transfers the reference, leaving b empty and the count still 2.
        cf::Ref<CFStringRef> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(CFGetRetainCount(raw), 2);
        // retain() adds a reference (3), whereas the constructor adopts the caller's.
        cf::Ref<CFStringRef> d = cf::Ref<CFStringRef>::retain(raw);
        EXPECT_EQ(CFGetRetainCount(raw), 3);
        // release() gives up ownership without decrementing, so the caller must CFRelease it,
        // bringing the count to 2.
        CFStringRef released = d.release();
        EXPECT_EQ(CFGetRetainCount(raw), 3);
        CFRelease(released);
        CFRetain(raw); // keep it alive past the scope to check the count
    }
    // Leaving the scope releases a and c: 3 minus 2 leaves the creator's one reference.
    EXPECT_EQ(CFGetRetainCount(raw), 1);
    CFRelease(raw);
}

} // namespace

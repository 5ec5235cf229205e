// Serialised property lists: lossless round trips and refusal of anything malformed.
#include <CoreFoundation/CFRef.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

cf::Ref<CFDataRef> dataOf(const std::string& text) {
    return cf::Ref<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                           static_cast<CFIndex>(text.size())));
}

std::string textOf(CFDataRef data) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       static_cast<size_t>(CFDataGetLength(data)));
}

cf::Ref<CFPropertyListRef> roundTrip(CFPropertyListRef value) {
    CFErrorRef error = nullptr;
    cf::Ref<CFDataRef> data(
        CFPropertyListCreateData(nullptr, value, kCFPropertyListBinaryFormat_v1_0, 0, &error));
    EXPECT_TRUE(data);
    EXPECT_EQ(error, nullptr);
    if (!data)
        return {};
    CFPropertyListFormat format{};
    cf::Ref<CFPropertyListRef> back(
        CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, &format, &error));
    EXPECT_EQ(error, nullptr) << textOf(data.get());
    return back;
}

template <typename T>
cf::Ref<CFNumberRef> number(CFNumberType type, T v) {
    return cf::Ref<CFNumberRef>(CFNumberCreate(nullptr, type, &v));
}

TEST(CFPropertyList, EveryTypeRoundTrips) {
    cf::Ref<CFMutableDictionaryRef> root(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(root.get(), CFSTR("text"),
                         cf::string("quote \" backslash \\ tab\t nl\n \x01 \xF0\x9F\x8E\xB5 \xC3\xA9").get());
    CFDictionarySetValue(root.get(), CFSTR(""), CFSTR(""));
    CFDictionarySetValue(root.get(), CFSTR("min"),
                         number(kCFNumberSInt64Type, std::numeric_limits<SInt64>::min()).get());
    CFDictionarySetValue(root.get(), CFSTR("max"),
                         number(kCFNumberSInt64Type, std::numeric_limits<SInt64>::max()).get());
    CFDictionarySetValue(root.get(), CFSTR("third"), number(kCFNumberFloat64Type, 1.0 / 3.0).get());
    CFDictionarySetValue(root.get(), CFSTR("tiny"), number(kCFNumberFloat64Type, 5e-324).get());
    CFDictionarySetValue(root.get(), CFSTR("whole"), number(kCFNumberFloat64Type, 2.0).get());
    CFDictionarySetValue(root.get(), CFSTR("negzero"), number(kCFNumberFloat64Type, -0.0).get());
    CFDictionarySetValue(root.get(), CFSTR("inf"), number(kCFNumberFloat64Type, -HUGE_VAL).get());
    CFDictionarySetValue(root.get(), CFSTR("float"), number(kCFNumberFloat32Type, 0.1f).get());
    CFDictionarySetValue(root.get(), CFSTR("yes"), kCFBooleanTrue);
    CFDictionarySetValue(root.get(), CFSTR("no"), kCFBooleanFalse);
    const UInt8 bytes[] = {0x00, 0xFF, 0x10};
    CFDictionarySetValue(root.get(), CFSTR("data"),
                         cf::Ref<CFDataRef>(CFDataCreate(nullptr, bytes, 3)).get());
    CFDictionarySetValue(root.get(), CFSTR("emptyData"),
                         cf::Ref<CFDataRef>(CFDataCreate(nullptr, nullptr, 0)).get());
    cf::Ref<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(),
                       cf::Ref<CFArrayRef>(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks)).get());
    CFArrayAppendValue(list.get(),
                       cf::Ref<CFDictionaryRef>(CFDictionaryCreate(nullptr, nullptr, nullptr, 0,
                                                                   &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks))
                           .get());
    CFArrayAppendValue(list.get(), number(kCFNumberIntType, -7).get());
    CFDictionarySetValue(root.get(), CFSTR("list"), list.get());

    cf::Ref<CFPropertyListRef> back = roundTrip(root.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back.get(), root.get()));

    auto get = [&](const char* key) {
        return CFDictionaryGetValue(static_cast<CFDictionaryRef>(back.get()), cf::string(key).get());
    };
    double negzero = 1;
    CFNumberGetValue(static_cast<CFNumberRef>(get("negzero")), kCFNumberFloat64Type, &negzero);
    EXPECT_TRUE(std::signbit(negzero));
    float f = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(get("float")), kCFNumberFloat32Type, &f));
    EXPECT_EQ(f, 0.1f);
    EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(get("whole"))));
}

TEST(CFPropertyList, NaNAndTopLevelScalarsRoundTrip) {
    cf::Ref<CFPropertyListRef> nan = roundTrip(number(kCFNumberDoubleType, std::nan("")).get());
    double d = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(nan.get()), kCFNumberFloat64Type, &d);
    EXPECT_TRUE(std::isnan(d));
    cf::Ref<CFPropertyListRef> s = roundTrip(CFSTR("alone"));
    EXPECT_TRUE(CFEqual(s.get(), CFSTR("alone")));
    cf::Ref<CFPropertyListRef> b = roundTrip(kCFBooleanFalse);
    EXPECT_EQ(b.get(), kCFBooleanFalse);
}

TEST(CFPropertyList, HandWrittenTextWithCommentsReads) {
    cf::Ref<CFDataRef> data =
        dataOf("// bundle information\n{\n  \"CFBundleIdentifier\" = \"com.example.test\";\n"
               "  \"Types\" = ( \"a\", \"b\", ); // trailing comma\n  \"Version\" = +1;\n"
               "  \"Escaped\" = \"\\u00e9\\ud83c\\udfb5\";\n}\n");
    CFErrorRef error = nullptr;
    cf::Ref<CFPropertyListRef> plist(CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, &error));
    ASSERT_TRUE(plist);
    auto dict = static_cast<CFDictionaryRef>(plist.get());
    EXPECT_EQ(cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("CFBundleIdentifier")))),
              "com.example.test");
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(CFDictionaryGetValue(dict, CFSTR("Types")))), 2);
    EXPECT_EQ(cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("Escaped")))),
              "\xC3\xA9\xF0\x9F\x8E\xB5");
}

TEST(CFPropertyList, MalformedTextIsRefusedWithAnError) {
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "{ \"a\" = 1 }",
        "{ \"a\" 1; }",
        "{ a = 1; }",
        "{ \"a\" = 1; \"a\" = 2; }",
        "( 1 2 )",
        "( 1, , 2 )",
        "\"unterminated",
        "\"bad escape \\q\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\u12\"",
        "\"\xC3\"",
        "\"raw\ncontrol\"",
        "<0g>",
        "<abc>",
        "<00",
        "99999999999999999999",
        "1.2.3",
        "--1",
        "truex",
        "nul",
        "1 2",
        "\"a\" garbage",
        std::string("\"a\0b\"", 5),
        std::string(600, '(') + std::string(600, ')'),
    };
    for (const std::string& text : cases) {
        CFErrorRef error = nullptr;
        cf::Ref<CFDataRef> data = dataOf(text);
        cf::Ref<CFPropertyListRef> plist(
            CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, &error));
        EXPECT_FALSE(plist) << text;
        ASSERT_NE(error, nullptr) << text;
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
        cf::Ref<CFStringRef> why(CFErrorCopyDescription(error));
        EXPECT_FALSE(cf::toString(why.get())->empty());
        CFRelease(error);
    }
    EXPECT_FALSE(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, nullptr));
}

TEST(CFPropertyList, EveryTruncationOfValidTextIsRefusedOrComplete) {
    // Cutting a valid file anywhere must never crash and never yield a partial value that differs from
    // what a complete prefix would be (only a prefix that is itself a whole value may read).
    const std::string text = "{ \"list\" = ( 1, 2.5, \"x\\u00e9\", <0a0b>, true ); \"n\" = { }; }";
    for (size_t cut = 0; cut < text.size(); ++cut) {
        cf::Ref<CFDataRef> data = dataOf(text.substr(0, cut));
        cf::Ref<CFPropertyListRef> plist(
            CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
        EXPECT_FALSE(plist) << cut;
    }
}

TEST(CFPropertyList, ValuesThatAreNotPropertyListsAreNotWritten) {
    cf::Ref<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
    cf::Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dict.get(), CFSTR("id"), uuid.get());
    cf::Ref<CFMutableDictionaryRef> numericKey(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(numericKey.get(), number(kCFNumberIntType, 1).get(), CFSTR("v"));
    cf::Ref<CFMutableArrayRef> selfContaining(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(selfContaining.get(), selfContaining.get());

    for (CFTypeRef value : {static_cast<CFTypeRef>(dict.get()), static_cast<CFTypeRef>(numericKey.get()),
                            static_cast<CFTypeRef>(selfContaining.get()), static_cast<CFTypeRef>(nullptr)}) {
        EXPECT_FALSE(CFPropertyListIsValid(value, kCFPropertyListXMLFormat_v1_0));
        CFErrorRef error = nullptr;
        EXPECT_EQ(CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, &error),
                  nullptr);
        EXPECT_NE(error, nullptr);
        CFRelease(error);
    }
}

TEST(CFPropertyList, DeepCopyIsEqualButIndependent) {
    cf::Ref<CFMutableArrayRef> inner(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(inner.get(), CFSTR("x"));
    cf::Ref<CFMutableArrayRef> outer(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(outer.get(), inner.get());
    cf::Ref<CFPropertyListRef> copy(
        CFPropertyListCreateDeepCopy(nullptr, outer.get(), kCFPropertyListMutableContainers));
    EXPECT_TRUE(CFEqual(copy.get(), outer.get()));
    CFArrayAppendValue(inner.get(), CFSTR("y"));
    EXPECT_FALSE(CFEqual(copy.get(), outer.get()));
}

TEST(CFPropertyList, DescriptionIsTheTextForm) {
    cf::Ref<CFStringRef> d(CFCopyDescription(CFSTR("a")));
    EXPECT_EQ(cf::toString(d.get()), "\"a\"");
}

} // namespace

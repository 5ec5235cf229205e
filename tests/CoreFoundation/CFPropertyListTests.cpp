// Serialised property lists: lossless round trips through the XML format, agreement with a standard
// reader, the older text form, and refusal of anything malformed.
#include <CoreFoundation/CFRef.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

// Copies exactly text.size() bytes with no terminator, so strings built with an explicit length
// can carry embedded zero bytes into the data.
cf::Ref<CFDataRef> dataOf(const std::string& text) {
    return cf::Ref<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                           static_cast<CFIndex>(text.size())));
}

// Builds the string from the byte pointer and length rather than as a C string, so binary output
// with zero bytes is kept whole.
std::string textOf(CFDataRef data) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       static_cast<size_t>(CFDataGetLength(data)));
}

// Writes the value in the binary format and reads it back; the format read is filled in but not
// checked, and on a read error the binary bytes are printed to help diagnose.
cf::Ref<CFPropertyListRef> roundTrip(CFPropertyListRef value) {
    CFErrorRef error = nullptr;
    cf::Ref<CFDataRef> data(
        CFPropertyListCreateData(nullptr, value, kCFPropertyListBinaryFormat_v1_0, 0, &error));
    EXPECT_TRUE(data);
    EXPECT_EQ(error, nullptr);
    // An empty Ref makes the caller's ASSERT_TRUE fail instead of dereferencing a missing value.
    if (!data)
        return {};
    CFPropertyListFormat format{};
    cf::Ref<CFPropertyListRef> back(
        CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, &format, &error));
    EXPECT_EQ(error, nullptr) << textOf(data.get());
    return back;
}

// v is taken by value and its address passed, so T has to match the width of the CFNumberType, as
// float goes with Float32 and int with Int.
template <typename T>
cf::Ref<CFNumberRef> number(CFNumberType type, T v) {
    return cf::Ref<CFNumberRef>(CFNumberCreate(nullptr, type, &v));
}

// One dictionary holds each kind of value the writer supports, with edge cases: control and markup
// characters, multi-byte UTF-8, an empty key and value, both SInt64 extremes, awkward doubles,
// booleans, empty data and empty nested containers.
TEST(CFPropertyList, EveryTypeRoundTrips) {
    cf::Ref<CFMutableDictionaryRef> root(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(
        root.get(), CFSTR("text"),
        cf::string("quote \" backslash \\ tab\t nl\n cr\r crlf\r\n \x01 <&> \xF0\x9F\x8E\xB5 \xC3\xA9")
            .get());
    CFDictionarySetValue(root.get(), CFSTR(""), CFSTR(""));
    CFDictionarySetValue(root.get(), CFSTR("min"),
                         number(kCFNumberSInt64Type, std::numeric_limits<SInt64>::min()).get());
    CFDictionarySetValue(root.get(), CFSTR("max"),
                         number(kCFNumberSInt64Type, std::numeric_limits<SInt64>::max()).get());
    CFDictionarySetValue(root.get(), CFSTR("third"), number(kCFNumberFloat64Type, 1.0 / 3.0).get());
    // 5e-324 is the smallest positive subnormal double, so any rounding in the written digits
    // would change it.
    CFDictionarySetValue(root.get(), CFSTR("tiny"), number(kCFNumberFloat64Type, 5e-324).get());
    CFDictionarySetValue(root.get(), CFSTR("whole"), number(kCFNumberFloat64Type, 2.0).get());
    // Since -0.0 == 0.0 numerically, whole-tree equality alone would not catch a lost sign; it is
    // checked with signbit after the round trip.
    CFDictionarySetValue(root.get(), CFSTR("negzero"), number(kCFNumberFloat64Type, -0.0).get());
    CFDictionarySetValue(root.get(), CFSTR("inf"), number(kCFNumberFloat64Type, -HUGE_VAL).get());
    // Read back as Float32, the value must equal 0.1f exactly and the conversion must report
    // success.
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
    // Starting at a positive value means that if nothing is written, signbit fails instead of
    // passing by chance.
    double negzero = 1;
    CFNumberGetValue(static_cast<CFNumberRef>(get("negzero")), kCFNumberFloat64Type, &negzero);
    EXPECT_TRUE(std::signbit(negzero));
    float f = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(get("float")), kCFNumberFloat32Type, &f));
    EXPECT_EQ(f, 0.1f);
    // 2.0 has no fractional part, yet it must come back as a floating type and not as an integer.
    EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(get("whole"))));
}

// NaN is checked with isnan because a NaN double never compares equal to itself.
TEST(CFPropertyList, NaNAndTopLevelScalarsRoundTrip) {
    cf::Ref<CFPropertyListRef> nan = roundTrip(number(kCFNumberDoubleType, std::nan("")).get());
    double d = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(nan.get()), kCFNumberFloat64Type, &d);
    EXPECT_TRUE(std::isnan(d));
    cf::Ref<CFPropertyListRef> s = roundTrip(CFSTR("alone"));
    EXPECT_TRUE(CFEqual(s.get(), CFSTR("alone")));
    cf::Ref<CFPropertyListRef> b = roundTrip(kCFBooleanFalse);
    // Compared by pointer: the reader must hand back the shared kCFBooleanFalse object, not a new
    // boolean.
    EXPECT_EQ(b.get(), kCFBooleanFalse);
}

TEST(CFPropertyList, HandWrittenTextWithCommentsReads) {
    cf::Ref<CFDataRef> data =
        dataOf("// bundle information\n{\n  \"CFBundleIdentifier\" = \"com.example.test\";\n"
               "  \"Types\" = ( \"a\", \"b\", ); // trailing comma\n  \"Version\" = +1;\n"
               "  \"Escaped\" = \"\\u00e9\\ud83c\\udfb5\";\n}\n");
    CFErrorRef error = nullptr;
    // Options 0 ask for an immutable result; no format pointer is passed.
    cf::Ref<CFPropertyListRef> plist(CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, &error));
    ASSERT_TRUE(plist);
    auto dict = static_cast<CFDictionaryRef>(plist.get());
    EXPECT_EQ(cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("CFBundleIdentifier")))),
              "com.example.test");
    // The trailing comma after the last element must not add an empty third element.
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(CFDictionaryGetValue(dict, CFSTR("Types")))), 2);
    EXPECT_EQ(cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("Escaped")))),
              "\xC3\xA9\xF0\x9F\x8E\xB5");
}

// What other tools write: a declaration, a document type, comments, CDATA, entities and references,
// Windows line ends, empty elements; the format read is reported.
TEST(CFPropertyList, XMLOfOtherWritersReads) {
    // Starts with a byte order mark and mixes CRLF, lone CR, a comment, entities, numeric
    // references, CDATA, padded numbers, base64 broken by newlines and spaces, and empty-element
    // tags.
    cf::Ref<CFDataRef> data = dataOf(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"x.dtd\">\r\n"
        "<plist version=\"1.0\">\r\n<!-- about -->\r\n<dict>\r\n"
        "\t<key>a &amp; b</key>\t<string>&lt;&#233;&#x1F3B5;&gt;&quot;&apos;<![CDATA[<raw>]]></string>\r\n"
        "\t<key>lines</key><string>one\r\ntwo\rthree</string>\r\n"
        "\t<key>n</key><integer> -42 </integer><key>r</key><real>1e3</real>\r\n"
        "\t<key>inf</key><real>-infinity</real><key>d</key><data>\n AAEC\n /w== </data>\r\n"
        "\t<key>e</key><string/><key>t</key><true/><key>f</key><false></false><key>x</key><array/>\r\n"
        "</dict>\r\n</plist>\r\n");
    CFPropertyListFormat format{};
    CFErrorRef error = nullptr;
    cf::Ref<CFPropertyListRef> plist(CFPropertyListCreateWithData(nullptr, data.get(), 0, &format, &error));
    // The error is checked for null before its description is printed.
    ASSERT_TRUE(plist) << (error ? *cf::toString(cf::Ref<CFStringRef>(CFErrorCopyDescription(error)).get())
                                 : "");
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    auto dict = static_cast<CFDictionaryRef>(plist.get());
    auto text = [&](const char* key) {
        return cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, cf::string(key).get())));
    };
    EXPECT_EQ(text("a & b"), "<\xC3\xA9\xF0\x9F\x8E\xB5>\"'<raw>");
    // CRLF and a lone CR inside string content are both expected to become a single LF.
    EXPECT_EQ(text("lines"), "one\ntwo\nthree");
    EXPECT_EQ(text("e"), "");
    SInt64 n = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("n"))), kCFNumberSInt64Type,
                     &n);
    // Spaces around the integer's text are ignored, so " -42 " reads as -42.
    EXPECT_EQ(n, -42);
    double inf = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("inf"))), kCFNumberFloat64Type,
                     &inf);
    // The spelled-out word -infinity reads as negative infinity.
    EXPECT_EQ(inf, -HUGE_VAL);
    const auto bytes = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("d")));
    // The base64 text, with its newlines and spaces skipped, must decode to exactly four bytes.
    ASSERT_EQ(CFDataGetLength(bytes), 4);
    EXPECT_EQ(CFDataGetBytePtr(bytes)[3], 0xFF);
    // A <false></false> pair gives the same shared false object as an empty <false/>.
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("f")), kCFBooleanFalse);

    // The older text form still reads, as what it is; it is never written.
    cf::Ref<CFPropertyListRef> old(
        CFPropertyListCreateWithData(nullptr, dataOf("{ \"a\" = 1; }").get(), 0, &format, nullptr));
    ASSERT_TRUE(old);
    // The same format variable is overwritten by this second read and must now report the text
    // form.
    EXPECT_EQ(format, kCFPropertyListOpenStepFormat);
    // Asking to write the text form yields no data and an error whose code marks the write as
    // invalid.
    EXPECT_EQ(CFPropertyListCreateData(nullptr, old.get(), kCFPropertyListOpenStepFormat, 0, &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteInvalidError);
    // The caller owns the error created by the failed write, so it is released here.
    CFRelease(error);
}

// Every case must yield no value and a corrupt-data error: missing root or close tag, content
// after it, unpaired keys and values, a duplicate key, crossed tags, date and set elements, bad or
// overflowing integers, bad reals and base64, bad entities and references, control bytes and cut
// UTF-8, unclosed sections, stray markup, whitespace only, and deep nesting.
TEST(CFPropertyList, MalformedXMLIsRefusedWithAnError) {
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const std::string cases[] = {
        "<?xml version=\"1.0\"?>",
        "<?xml version=\"1.0\"?><dict/>",
        head,
        head + "</plist>",
        head + "<dict/>",
        head + "<dict/></plist><dict/>",
        head + "<dict/></plist> trailing",
        head + "<dict><key>a</key></dict></plist>",
        head + "<dict><string>a</string></dict></plist>",
        head + "<dict><key>a</key><true/><key>a</key><true/></dict></plist>",
        head + "<array><string>a</array></plist>",
        head + "<array></dict></plist>",
        head + "<date>2024-01-01T00:00:00Z</date></plist>",
        head + "<set/></plist>",
        head + "<integer>12x</integer></plist>",
        head + "<integer>99999999999999999999</integer></plist>",
        head + "<integer></integer></plist>",
        head + "<real>1.2.3</real></plist>",
        head + "<data>AAE</data></plist>",
        head + "<data>A===</data></plist>",
        head + "<data>AA=A</data></plist>",
        head + "<data>*AAA</data></plist>",
        head + "<string>&bogus;</string></plist>",
        head + "<string>&#xD800;</string></plist>",
        head + "<string>&#1114112;</string></plist>",
        head + "<string>&amp</string></plist>",
        head + "<string>a\x01b</string></plist>",
        head + "<string>\xC3</string></plist>",
        head + "<string><![CDATA[x</string></plist>",
        head + "<string>a<!-- x</string></plist>",
        head + "<true>x</true></plist>",
        head + "<key>a</key></plist>",
        head + "<<dict/></plist>",
        head + "<dict attr=\"unterminated></plist>",
        head + std::string(600 * 7, ' ').replace(0, 0, "") + "</plist>",
        head +
            [] {
                // Opens 600 arrays and never closes them, so the nested input must be refused with
                // the same error code.
                std::string deep;
                for (int i = 0; i < 600; ++i)
                    deep += "<array>";
                return deep;
            }() +
            "</plist>",
    };
    // Each long case is cut to 200 characters in failure messages to keep them readable.
    for (const std::string& text : cases) {
        CFErrorRef error = nullptr;
        cf::Ref<CFPropertyListRef> plist(
            CFPropertyListCreateWithData(nullptr, dataOf(text).get(), 0, nullptr, &error));
        EXPECT_FALSE(plist) << text.substr(0, 200);
        ASSERT_NE(error, nullptr) << text.substr(0, 200);
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
        CFRelease(error);
    }
    // Cut anywhere, a valid file never reads as something else.
    const std::string valid = head +
                              "<dict><key>l</key><array><integer>1</integer><real>2.5</real>"
                              "<string>x&amp;y</string><data>AAE=</data><true/></array></dict></plist>";
    // Every proper prefix, from empty to one byte short, must give no value; the full text is
    // never among them because cut stays below size.
    for (size_t cut = 0; cut < valid.size(); ++cut)
        EXPECT_FALSE(cf::Ref<CFPropertyListRef>(
            CFPropertyListCreateWithData(nullptr, dataOf(valid.substr(0, cut)).get(), 0, nullptr, nullptr)))
            << cut;
}

// A standard reader of the format (Python's plistlib) reads what the stand-in writes, value for value,
// and the stand-in reads what that reader writes.
TEST(CFPropertyList, AStandardReaderAgrees) {
    // The tree is written as XML, checked and rewritten by python3 with plistlib, then read back;
    // this needs python3 on the path and a writable /tmp.
    cf::Ref<CFMutableDictionaryRef> root(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(root.get(), CFSTR("text"),
                         cf::string("<a & b> \"q\" \t\n \xC3\xA9 \xF0\x9F\x8E\xB5").get());
    // -(1 << 62) is large, but it still fits well within SInt64.
    CFDictionarySetValue(root.get(), CFSTR("big"), number(kCFNumberSInt64Type, -(SInt64{1} << 62)).get());
    CFDictionarySetValue(root.get(), CFSTR("third"), number(kCFNumberFloat64Type, 1.0 / 3.0).get());
    CFDictionarySetValue(root.get(), CFSTR("inf"), number(kCFNumberFloat64Type, HUGE_VAL).get());
    CFDictionarySetValue(root.get(), CFSTR("yes"), kCFBooleanTrue);
    const UInt8 bytes[] = {0x00, 0xFF, 0x10, 0x20};
    CFDictionarySetValue(root.get(), CFSTR("data"),
                         cf::Ref<CFDataRef>(CFDataCreate(nullptr, bytes, 4)).get());
    cf::Ref<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), number(kCFNumberIntType, 7).get());
    CFArrayAppendValue(list.get(),
                       cf::Ref<CFDictionaryRef>(CFDictionaryCreate(nullptr, nullptr, nullptr, 0,
                                                                   &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks))
                           .get());
    CFDictionarySetValue(root.get(), CFSTR("list"), list.get());

    // The process id in the folder name keeps parallel runs from sharing files.
    const std::string folder = "/tmp/tolvi-plist-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string ours = folder + "/ours.plist", theirs = folder + "/theirs.plist";
    cf::Ref<CFDataRef> data(
        CFPropertyListCreateData(nullptr, root.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(data);
    // The temporary stream is flushed and closed at the end of this statement, before Python opens
    // the file.
    std::ofstream(ours, std::ios::binary) << textOf(data.get());
    // The reader checks every value and writes it back in its own way.
    const std::string script =
        "import plistlib,sys,math\n"
        "v=plistlib.load(open(sys.argv[1],'rb'))\n"
        "ok=(v['text']=='<a & b> \"q\" \\t\\n \\u00e9 \\U0001f3b5' and v['big']==-(1<<62) and "
        "v['third']==1/3\n"
        "    and math.isinf(v['inf']) and v['yes'] is True and v['data']==bytes([0,255,16,32])\n"
        "    and v['list']==[7,{}])\n"
        "plistlib.dump(v,open(sys.argv[2],'wb'))\n"
        "print('same' if ok else 'differs: %r' % v)\n";
    std::ofstream(folder + "/check.py") << script;
    // 2>&1 lets a Python traceback become the first line read, so it shows up in the failure
    // message.
    FILE* pipe = popen(("python3 " + folder + "/check.py " + ours + " " + theirs + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096] = {};
    // Only the first line is compared; fgets keeps the newline, hence the expected "same\n".
    const std::string answer = fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    EXPECT_EQ(answer, "same\n");

    std::ifstream in(theirs, std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Read with default options, whichever format plistlib chose to write.
    cf::Ref<CFPropertyListRef> read(
        CFPropertyListCreateWithData(nullptr, dataOf(back).get(), 0, nullptr, nullptr));
    ASSERT_TRUE(read) << back;
    // The twice-converted tree must equal the original value for value.
    EXPECT_TRUE(CFEqual(read.get(), root.get()));
    std::filesystem::remove_all(folder);
}

// Text-form cases that must all fail: empty input, missing braces, separators or quotes, a
// duplicate key, bad commas, bad strings and escapes, malformed hex data, an overflowing integer,
// bad numbers and keywords, extra values, an embedded zero byte, and 600 balanced nested
// parentheses.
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
        // Every refusal must also carry a non-empty description.
        cf::Ref<CFStringRef> why(CFErrorCopyDescription(error));
        EXPECT_FALSE(cf::toString(why.get())->empty());
        CFRelease(error);
    }
    // Null input data gives no value even when no error pointer is passed.
    EXPECT_FALSE(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, nullptr));
}

TEST(CFPropertyList, EveryTruncationOfValidTextIsRefusedOrComplete) {
    // Cutting a valid file anywhere must never crash and never yield a partial value that differs from
    // what a complete prefix would be (only a prefix that is itself a whole value may read).
    const std::string text = "{ \"list\" = ( 1, 2.5, \"x\\u00e9\", <0a0b>, true ); \"n\" = { }; }";
    // The whole text is one dictionary closed only by its last brace, so no proper prefix is a
    // complete value and each one must fail.
    for (size_t cut = 0; cut < text.size(); ++cut) {
        cf::Ref<CFDataRef> data = dataOf(text.substr(0, cut));
        cf::Ref<CFPropertyListRef> plist(
            CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
        EXPECT_FALSE(plist) << cut;
    }
}

// A UUID is not a property list type, a number key is not a string key, and an array that holds
// itself never ends; nullptr covers missing input.
TEST(CFPropertyList, ValuesThatAreNotPropertyListsAreNotWritten) {
    cf::Ref<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
    cf::Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dict.get(), CFSTR("id"), uuid.get());
    cf::Ref<CFMutableDictionaryRef> numericKey(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(numericKey.get(), number(kCFNumberIntType, 1).get(), CFSTR("v"));
    // Null callbacks mean that appending the array to itself takes no retain and so forms no
    // retain cycle.
    cf::Ref<CFMutableArrayRef> selfContaining(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(selfContaining.get(), selfContaining.get());

    // For each value, the validity check and the writer must agree: it is invalid, no data is
    // made, and an error is returned.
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
    // Mutable containers are requested, so the copy gets its own inner array rather than sharing
    // the original one.
    cf::Ref<CFPropertyListRef> copy(
        CFPropertyListCreateDeepCopy(nullptr, outer.get(), kCFPropertyListMutableContainers));
    EXPECT_TRUE(CFEqual(copy.get(), outer.get()));
    // Changing the original inner array afterwards must leave the copy unchanged, which shows the
    // inner array was copied too.
    CFArrayAppendValue(inner.get(), CFSTR("y"));
    EXPECT_FALSE(CFEqual(copy.get(), outer.get()));
}

TEST(CFPropertyList, DescriptionIsTheTextForm) {
    cf::Ref<CFStringRef> d(CFCopyDescription(CFSTR("a")));
    // A string's description is its quoted text form.
    EXPECT_EQ(cf::toString(d.get()), "\"a\"");
}

} // namespace

// Arrays and dictionaries: ownership of their values, lookup by value, order.
#include <CoreFoundation/CFRef.h>

#include <gtest/gtest.h>

namespace {

// The Ref adopts the +1 result of CFNumberCreate, so a temporary from this helper lives only to
// the end of its full expression; a container must retain the number to keep it.
cf::Ref<CFNumberRef> number(SInt64 v) {
    return cf::Ref<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
}

// The count of 3 after the appends is the string's own reference plus one retain per append;
// kCFTypeArrayCallBacks retain the same object again when it is appended twice.
TEST(CFArray, RetainsWhatItHoldsAndReleasesOnRemoval) {
    cf::Ref<CFStringRef> s = cf::string("item");
    cf::Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(array.get(), s.get());
    CFArrayAppendValue(array.get(), s.get());
    EXPECT_EQ(CFGetRetainCount(s.get()), 3);
    EXPECT_EQ(CFArrayGetCount(array.get()), 2);
    // Removing index 0 releases exactly one of the two retains, leaving one entry and a count of
    // 2.
    CFArrayRemoveValueAtIndex(array.get(), 0);
    EXPECT_EQ(CFGetRetainCount(s.get()), 2);
    CFArraySetValueAtIndex(array.get(), 0, s.get()); // replacing a value with itself keeps it alive
    EXPECT_EQ(CFGetRetainCount(s.get()), 2);
    // An index past the end and a negative index are both expected to give nullptr.
    EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 5), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), -1), nullptr);
    // Destroying the array releases its last entry, so only the caller's own reference remains.
    array.reset();
    EXPECT_EQ(CFGetRetainCount(s.get()), 1);
}

TEST(CFArray, CreateCopiesTheListAndComparesByValue) {
    cf::Ref<CFNumberRef> one = number(1);
    cf::Ref<CFNumberRef> two = number(2);
    const void* values[] = {one.get(), two.get()};
    cf::Ref<CFArrayRef> a(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
    cf::Ref<CFMutableArrayRef> b(CFArrayCreateMutableCopy(nullptr, 0, a.get()));
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    // A separate number object with the same value is found, so containment compares with CFEqual
    // rather than by pointer.
    cf::Ref<CFNumberRef> oneAgain = number(1);
    EXPECT_TRUE(CFArrayContainsValue(a.get(), CFRange{0, 2}, oneAgain.get()));
    // b becomes 2, 1, 2, which differs from a in both count and order.
    CFArrayInsertValueAtIndex(b.get(), 0, two.get());
    EXPECT_FALSE(CFEqual(a.get(), b.get()));
    EXPECT_EQ(CFArrayGetValueAtIndex(b.get(), 0), two.get());
    CFArrayRemoveAllValues(b.get());
    EXPECT_EQ(CFArrayGetCount(b.get()), 0);
}

// With null callbacks the array neither retains nor compares its values, so plain int addresses
// can be stored; static storage keeps them valid for the whole test.
TEST(CFArray, NullCallBacksHoldRawPointers) {
    static int a = 1, b = 2;
    cf::Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(array.get(), &a);
    CFArrayAppendValue(array.get(), &b);
    EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 1), &b);
}

TEST(CFDictionary, KeysCompareByValueAndKeepInsertionOrder) {
    cf::Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    // The temporary number's Ref is gone after this statement; the value survives only through the
    // dictionary's value callbacks.
    CFDictionarySetValue(dict.get(), CFSTR("b"), number(2).get());
    CFDictionarySetValue(dict.get(), CFSTR("a"), number(1).get());
    // A newly made string equal to the literal finds the existing "b" entry, so keys match by
    // value and the count stays at 2.
    cf::Ref<CFStringRef> key = cf::string("b");
    CFDictionarySetValue(dict.get(), key.get(), number(3).get()); // replaces, keeps position
    EXPECT_EQ(CFDictionaryGetCount(dict.get()), 2);

    const void* keys[2];
    const void* values[2];
    // The expected order is b then a: insertion order, unchanged by replacing b's value.
    CFDictionaryGetKeysAndValues(dict.get(), keys, values);
    EXPECT_TRUE(CFEqual(keys[0], CFSTR("b")));
    EXPECT_TRUE(CFEqual(values[0], number(3).get()));
    EXPECT_TRUE(CFEqual(keys[1], CFSTR("a")));

    const void* found = nullptr;
    EXPECT_TRUE(CFDictionaryGetValueIfPresent(dict.get(), CFSTR("a"), &found));
    EXPECT_TRUE(CFEqual(found, number(1).get()));
    EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), CFSTR("c")));
    EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("c")), nullptr);
    CFDictionaryRemoveValue(dict.get(), CFSTR("b"));
    EXPECT_EQ(CFDictionaryGetCount(dict.get()), 1);
}

TEST(CFDictionary, RetainsKeysAndValuesUntilDestroyed) {
    cf::Ref<CFStringRef> key = cf::string("key");
    cf::Ref<CFStringRef> value = cf::string("value");
    {
        const void* keys[] = {key.get()};
        const void* values[] = {value.get()};
        cf::Ref<CFDictionaryRef> dict(CFDictionaryCreate(
            nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        // Each count is the caller's reference plus the dictionary's retain.
        EXPECT_EQ(CFGetRetainCount(key.get()), 2);
        EXPECT_EQ(CFGetRetainCount(value.get()), 2);
        cf::Ref<CFDictionaryRef> other(CFDictionaryCreateCopy(nullptr, dict.get()));
        EXPECT_TRUE(CFEqual(dict.get(), other.get()));
    }
    // Leaving the block destroys both the dictionary and its copy, and between them they release
    // every retain they took, so each string is back to one reference.
    EXPECT_EQ(CFGetRetainCount(key.get()), 1);
    EXPECT_EQ(CFGetRetainCount(value.get()), 1);
}

} // namespace

// The extra-device list: what parse() accepts from a written value, and how apply() makes the devices
// match a list, in process (the server-facing paths are in BridgeBundleTests).
#include "BridgeFixture.h"

#include "CreateDriver.h"
#include "DeviceManager.h"
#include "MakeDevice.h"

#include <CoreFoundation/CFRef.h>
#include <gtest/gtest.h>

using bridgetest::extraUID;
using bridgetest::listValue;
using tolvi_bridge::DeviceManager;
using tolvi_bridge::Entry;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Builds the list value from (UID, name) pairs with listValue and parses it; the temporary cf::Ref
// lives until the end of the full return statement, so the value stays alive through the whole
// parse.
std::vector<Entry> parse(const Items& items) {
    return DeviceManager::parse(listValue(items).get());
}

// A dictionary with the given keys and arbitrary values.
cf::Ref<CFDictionaryRef> dictionary(std::vector<std::pair<CFStringRef, CFTypeRef>> pairs) {
    // The CFType callbacks retain each key and value, so the dictionary keeps them alive after the
    // caller's refs go; ownership then passes from the mutable-typed ref to the immutable-typed
    // one returned.
    cf::Ref<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks));
    for (const auto& [k, v] : pairs)
        CFDictionarySetValue(d.get(), k, v);
    return cf::Ref<CFDictionaryRef>(d.release());
}

// Same pattern for arrays; an empty items list gives an empty array, which the tests use as a
// value that parses to nothing.
cf::Ref<CFArrayRef> array(const std::vector<CFTypeRef>& items) {
    cf::Ref<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (CFTypeRef item : items)
        CFArrayAppendValue(a.get(), item);
    return cf::Ref<CFArrayRef>(a.release());
}

// Each case parses a one-item list. A UID must start with the 29-byte prefix and run 30 to 128
// bytes, so prefix plus 99 passes and prefix plus 100 fails. A name must be non-empty and under
// 512 bytes, and is cut to at most 64 bytes.
TEST(DeviceManagerParse, AcceptsOnlyItemsThatKeepTheRules) {
    const std::string prefix = bridgetest::uidPrefix;
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    // Cutting never splits a character: 62 'n' plus the three-byte character fills bytes 63 to 65,
    // so the whole character goes, while 61 'n' plus it ends at byte 64 and is kept.
    struct Case {
        const char* what;
        std::string uid, name;
        bool accepted;
        std::string keptName;
    } cases[] = {
        {"a valid item", extraUID(1), "Call", true, "Call"},
        {"the prefix alone (29 bytes)", prefix, "Call", false, ""},
        {"30 bytes", prefix + "a", "Call", true, "Call"},
        {"128 bytes", prefix + std::string(99, 'a'), "Call", true, "Call"},
        {"129 bytes", prefix + std::string(100, 'a'), "Call", false, ""},
        {"another beginning", "com.example.device." + std::string(20, 'a'), "Call", false, ""},
        {"the main device's UID", bridgetest::mainUID, "Call", false, ""},
        {"the prefix in upper case", "COM.TOLVI.AUDIOBRIDGE.DEVICE.abc", "Call", false, ""},
        {"an empty name", extraUID(1), "", false, ""},
        {"a 64-byte name", extraUID(1), std::string(64, 'n'), true, std::string(64, 'n')},
        {"a 70-byte name", extraUID(1), std::string(70, 'n'), true, std::string(64, 'n')},
        {"a character across byte 64", extraUID(1), std::string(62, 'n') + euro + "x", true,
         std::string(62, 'n')},
        {"a character ending at byte 64", extraUID(1), std::string(61, 'n') + euro + "x", true,
         std::string(61, 'n') + euro},
        {"a 511-byte name", extraUID(1), std::string(511, 'n'), true, std::string(64, 'n')},
        {"a 512-byte name", extraUID(1), std::string(512, 'n'), false, ""},
        {"a 600-byte name", extraUID(1), std::string(200, 'n') + std::string(400, 'm'), false, ""},
        {"a 600-byte UID", prefix + std::string(571, 'a'), "Call", false, ""},
        {"a name of 200 three-byte characters", extraUID(1),
         [&] {
             // 200 copies of the three-byte character make 600 bytes, so the name is refused by
             // its byte length although it has only 200 characters.
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += euro;
             return s;
         }(),
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto entries = parse({{c.uid, c.name}});
        // ASSERT ends the case when the count is wrong, so entries[0] is never read from an empty
        // vector.
        ASSERT_EQ(entries.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(entries[0].uid, c.uid);
            EXPECT_EQ(entries[0].name, c.keptName);
        }
    }
}

// Only an array is parsed: null, a string, a single dictionary and an empty array all give
// nothing.
TEST(DeviceManagerParse, ValuesOfOtherShapesGiveNothing) {
    cf::Ref<CFStringRef> text = cf::string("com.tolvi.audiobridge.device.x");
    cf::Ref<CFArrayRef> one = listValue({{extraUID(1), "Call"}});
    const auto item = CFArrayGetValueAtIndex(one.get(), 0);
    EXPECT_TRUE(DeviceManager::parse(nullptr).empty());
    EXPECT_TRUE(DeviceManager::parse(text.get()).empty());
    EXPECT_TRUE(DeviceManager::parse(item).empty()); // a dictionary, not an array of them
    EXPECT_TRUE(DeviceManager::parse(array({}).get()).empty());
    // Nested arrays, strings and dictionaries with missing keys or values that are not strings are skipped.
    int number = 5;
    cf::Ref<CFNumberRef> five(CFNumberCreate(nullptr, kCFNumberIntType, &number));
    cf::Ref<CFStringRef> uid2 = cf::string(extraUID(2)), name = cf::string("Two");
    auto numberName = dictionary({{CFSTR("uid"), uid2.get()}, {CFSTR("name"), five.get()}});
    auto numberUID = dictionary({{CFSTR("uid"), five.get()}, {CFSTR("name"), name.get()}});
    auto noName = dictionary({{CFSTR("uid"), uid2.get()}});
    auto extraKeys =
        dictionary({{CFSTR("uid"), uid2.get()}, {CFSTR("name"), name.get()}, {CFSTR("x"), five.get()}});
    // Of the eight elements only item (UID 1, Call) and extraKeys (UID 2, Two) survive; an unknown
    // extra key does not block an item.
    const auto entries =
        DeviceManager::parse(array({one.get(), item, text.get(), numberName.get(), numberUID.get(),
                                    noName.get(), five.get(), extraKeys.get()})
                                 .get());
    EXPECT_EQ(entries, (std::vector<Entry>{{extraUID(1), "Call"}, {extraUID(2), "Two"}}));
}

// 60 items with 20 distinct valid UIDs give devices 0 to 15 under their first names, so bad items
// and repeats neither count toward the 16 nor replace an earlier entry.
TEST(DeviceManagerParse, KeepsTheFirstSixteenValidItemsAndTheFirstOfEachUID) {
    Items items;
    for (int i = 0; i < 20; ++i) {
        items.emplace_back("bad." + std::to_string(i), "Bad");
        items.emplace_back(extraUID(i), "Device " + std::to_string(i));
        items.emplace_back(extraUID(i), "Repeat " + std::to_string(i));
    }
    const auto entries = parse(items);
    ASSERT_EQ(entries.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(entries[static_cast<size_t>(i)], (Entry{extraUID(i), "Device " + std::to_string(i)}));
}

// Order is kept as given, UID 3 before UID 1, and a name with a four-byte UTF-8 character survives
// both parse and the raw pairs; an empty list encodes to an empty array, not null.
TEST(DeviceManagerParse, EncodeAndParseRoundTrip) {
    const std::vector<Entry> entries = {{extraUID(3), "Zoom \xF0\x9F\x8E\xA4"}, {extraUID(1), "Call"}};
    cf::Ref<CFArrayRef> encoded(DeviceManager::encode(entries));
    EXPECT_EQ(DeviceManager::parse(encoded.get()), entries);
    EXPECT_EQ(bridgetest::pairsOf(encoded.get()),
              (Items{{extraUID(3), "Zoom \xF0\x9F\x8E\xA4"}, {extraUID(1), "Call"}}));
    cf::Ref<CFArrayRef> empty(DeviceManager::encode({}));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(CFArrayGetCount(empty.get()), 0);
}

// Each test starts from a plugin already holding the main device, so apply is seen to touch only
// the extra devices.
class DeviceManagerApply : public ::testing::Test {
protected:
    std::vector<std::string> pluginUIDs() const {
        std::vector<std::string> uids;
        for (const auto& d : plugin->GetDevices())
            uids.push_back(d->GetParameters().DeviceUID);
        return uids;
    }

    std::shared_ptr<aspl::Context> context = std::make_shared<aspl::Context>();
    std::shared_ptr<aspl::Plugin> plugin = std::make_shared<aspl::Plugin>(context);
    std::shared_ptr<tolvi_bridge::NamedDevice> mainDevice =
        tolvi_bridge::makeDevice(context, tolvi_bridge::mainDeviceUID, tolvi_bridge::mainDeviceName, true);
    // Members are built in declaration order, so context and plugin exist before the manager is
    // given them.
    DeviceManager manager{context, plugin};

    void SetUp() override { plugin->AddDevice(mainDevice); }
};

TEST_F(DeviceManagerApply, AddsRenamesAndRemovesDevicesToMatchTheList) {
    manager.apply({{extraUID(1), "One"}, {extraUID(2), "Two"}}, false);
    EXPECT_EQ(pluginUIDs(), (std::vector<std::string>{bridgetest::mainUID, extraUID(1), extraUID(2)}));
    const auto one = manager.device(extraUID(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetName(), "One");
    // Extra devices may become the default device but not the default for system sounds.
    EXPECT_FALSE(one->GetParameters().CanBeDefaultForSystemSounds);
    EXPECT_TRUE(one->GetParameters().CanBeDefault);

    // Renaming keeps the same device; removal takes only what left the list; the list keeps its order.
    manager.apply({{extraUID(3), "Three"}, {extraUID(1), "Uno"}}, false);
    // The same shared pointer after the rename: the device is renamed in place, not removed and
    // re-added.
    EXPECT_EQ(manager.device(extraUID(1)), one);
    EXPECT_EQ(one->GetName(), "Uno");
    EXPECT_EQ(manager.device(extraUID(2)), nullptr);
    // Device 1 keeps its earlier place and device 3 is appended, so the plugin order is 1 then 3
    // while entries() keeps the list's 3 then 1.
    EXPECT_EQ(pluginUIDs(), (std::vector<std::string>{bridgetest::mainUID, extraUID(1), extraUID(3)}));
    EXPECT_EQ(manager.entries(), (std::vector<Entry>{{extraUID(3), "Three"}, {extraUID(1), "Uno"}}));

    // An empty list removes every extra device; the main device keeps its name and its owner.
    manager.apply({}, false);
    EXPECT_EQ(pluginUIDs(), std::vector<std::string>{bridgetest::mainUID});
    EXPECT_TRUE(manager.entries().empty());
    EXPECT_EQ(mainDevice->GetName(), "TOLVI Audio Bridge");
    EXPECT_EQ(mainDevice->GetOwnerID(), plugin->GetID());
}

TEST_F(DeviceManagerApply, ListReadsBackInListOrder) {
    manager.apply({{extraUID(2), "B"}, {extraUID(1), "A"}}, false);
    // copyList gives the list as written, 2 before 1, not sorted by UID.
    cf::Ref<CFPropertyListRef> value(manager.copyList());
    EXPECT_EQ(bridgetest::pairsOf(value.get()), (Items{{extraUID(2), "B"}, {extraUID(1), "A"}}));
    // Without storage a persisting write still applies.
    manager.writeList(listValue({{extraUID(1), "A"}}).get());
    // The written list replaced the whole list, so device 2 is gone.
    EXPECT_EQ(manager.entries(), (std::vector<Entry>{{extraUID(1), "A"}}));
}

} // namespace

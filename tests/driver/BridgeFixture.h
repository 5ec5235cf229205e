// The built TolviAudioBridge bundle installed into a fresh file-system root per test, loaded by the
// plug-in host the way the audio server loads it, with helpers for the driver's property calls and the
// list property.
#pragma once

#include <AudioServerPlugIn/PlugInHost.h>

#include <CoreFoundation/CFRef.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bridgetest {

// Bundle identifier that `SetUp` and `restart` pass to `host.plugIn` to find the loaded driver.
inline constexpr const char* bundleID = "com.tolvi.audiobridge.driver";
// UID of the main device, which needs no list entry; tests find it by comparing each device's
// `kAudioDevicePropertyDeviceUID` string.
inline constexpr const char* mainUID = "com.tolvi.audiobridge.device";
// `extraUID` appends a UUID-shaped tail to this prefix.
inline constexpr const char* uidPrefix = "com.tolvi.audiobridge.device.";
// Custom property on the plug-in object: `writeList` sets it and `readListProperty` reads it as an
// array of {"uid", "name"} dictionaries.
inline constexpr AudioObjectPropertySelector listSelector = 'tlvd';

// The element is always main; only the selector and scope vary.
inline AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

// An extra device's UID: the prefix and a fixed lower-case UUID that differs by `n`.
inline std::string extraUID(int n) {
    char tail[40];
    // `%04x` writes `n` as four lower-case hex digits after the fixed zeros: n = 1 gives
    // "00000001-1111-4222-8333-444455556666" and n = 255 gives "000000ff-1111-…".
    std::snprintf(tail, sizeof tail, "0000%04x-1111-4222-8333-444455556666", n);
    return std::string(uidPrefix) + tail;
}

// Builds the list value an application writes: one {"uid", "name"} dictionary per pair.
inline cf::Ref<CFArrayRef> listValue(const std::vector<std::pair<std::string, std::string>>& items) {
    // `kCFTypeArrayCallBacks` make the array retain each dictionary, so every item outlives its
    // own `Ref`, which ends with its loop iteration.
    cf::Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (const auto& [uid, name] : items) {
        cf::Ref<CFStringRef> u = cf::string(uid), n = cf::string(name);
        const void* keys[] = {CFSTR("uid"), CFSTR("name")};
        const void* values[] = {u.get(), n.get()};
        // The standard CF type callbacks make the dictionary retain `u` and `n`, so it stays valid
        // after those Refs go out of scope.
        cf::Ref<CFDictionaryRef> d(CFDictionaryCreate(
            nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFArrayAppendValue(array.get(), d.get());
    }
    // `release` hands the mutable array to a Ref of the immutable type; a `CFMutableArrayRef` is
    // also a `CFArrayRef`.
    return cf::Ref<CFArrayRef>(static_cast<CFArrayRef>(array.release()));
}

// (uid, name) pairs of a list value of the driver's shape; {"<bad>", ""} for an item of another shape.
inline std::vector<std::pair<std::string, std::string>> pairsOf(CFPropertyListRef value) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // A null or non-array value becomes one sentinel pair, so an equality check in a test fails
    // with readable output.
    if (!value || CFGetTypeID(value) != CFArrayGetTypeID())
        return {{"<not an array>", ""}};
    const auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        const auto d = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, i));
        // Exactly two entries are required, so a dictionary with an extra key counts as "<bad>"
        // even if "uid" and "name" are both present.
        if (CFGetTypeID(d) != CFDictionaryGetTypeID() || CFDictionaryGetCount(d) != 2) {
            pairs.emplace_back("<bad>", "");
            continue;
        }
        // A missing key or a non-string value gives "<bad>"; a string that `cf::toString` cannot
        // convert gives "".
        auto text = [&](CFStringRef key) {
            const void* v = CFDictionaryGetValue(d, key);
            return v && CFGetTypeID(v) == CFStringGetTypeID()
                       ? cf::toString(static_cast<CFStringRef>(v)).value_or("")
                       : std::string("<bad>");
        };
        pairs.emplace_back(text(CFSTR("uid")), text(CFSTR("name")));
    }
    return pairs;
}

class Root {
public:
    // Each test gets its own directory, named with two `random_device` draws. The bundle at
    // `TOLVI_BRIDGE_BUNDLE` is copied recursively into the host's plug-in folder under that
    // directory.
    Root() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("tolvi-bridge-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(pluginhost::PlugInHost::plugInFolder(path_));
        std::filesystem::copy(TOLVI_BRIDGE_BUNDLE,
                              pluginhost::PlugInHost::plugInFolder(path_) / "TolviAudioBridge.driver",
                              std::filesystem::copy_options::recursive);
    }
    ~Root() {
        // The `error_code` overload of `remove_all` reports failure instead of throwing, which
        // keeps the destructor from throwing.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The bundle loaded by a plug-in host, with every property change the driver reports recorded.
class BridgeTest : public ::testing::Test {
protected:
    // One record per reported address; the scope and element are dropped, so tests match only on
    // the object and selector.
    struct Change {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
    };

    void SetUp() override {
        // The callback is set before `load`, so changes the driver reports while loading are
        // recorded too.
        host.setPropertiesChangedCallback([this](pluginhost::PlugIn&, AudioObjectID object,
                                                 const std::vector<AudioObjectPropertyAddress>& addresses) {
            std::lock_guard lock(changesMutex);
            for (const auto& a : addresses)
                changes.push_back({object, a.mSelector});
        });
        // Exactly one plug-in must load from the fresh root, namely the copied bundle.
        ASSERT_EQ(host.load(), 1u);
        plugIn = host.plugIn(bundleID);
        ASSERT_NE(plugIn, nullptr);
    }

    void restart() {
        ASSERT_EQ(host.restart(), 1u);
        // The plug-in pointer is looked up again after the restart instead of reusing the one from
        // `SetUp`.
        plugIn = host.plugIn(bundleID);
        ASSERT_NE(plugIn, nullptr);
    }

    // `size` goes in as the buffer size and comes back as the bytes written. On an error the
    // `EXPECT` records a failure that names the selector by its four bytes in memory order, and a
    // value-initialized `T` is returned.
    template <typename T>
    T read(AudioObjectID object, AudioObjectPropertySelector selector,
           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const {
        T value{};
        UInt32 size = sizeof(T);
        EXPECT_EQ(plugIn->getPropertyData(object, address(selector, scope), 0, nullptr, size, &size, &value),
                  noErr)
            << "selector " << std::string(reinterpret_cast<const char*>(&selector), 4);
        return value;
    }

    template <typename T>
    std::vector<T> readList(AudioObjectID object, AudioObjectPropertySelector selector,
                            AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const {
        // Two calls: the first asks for the byte size and the second fills the vector. Example: 12
        // bytes of `AudioObjectID` gives 3 items. The second call may report fewer bytes, and
        // `resize` trims the vector to that.
        UInt32 size = 0;
        EXPECT_EQ(plugIn->getPropertyDataSize(object, address(selector, scope), 0, nullptr, &size), noErr);
        std::vector<T> items(size / sizeof(T));
        EXPECT_EQ(
            plugIn->getPropertyData(object, address(selector, scope), 0, nullptr, size, &size, items.data()),
            noErr);
        items.resize(size / sizeof(T));
        return items;
    }

    std::string readString(AudioObjectID object, AudioObjectPropertySelector selector) const {
        cf::Ref<CFStringRef> s(read<CFStringRef>(object, selector));
        // A null string reads as "<null>", so a missing UID never matches a real one.
        return cf::toString(s.get()).value_or("<null>");
    }

    // The device with this UID, or 0.
    AudioObjectID device(const std::string& uid) const {
        // A linear scan that reads each device's UID and returns the first match.
        for (AudioObjectID d : plugIn->devices())
            if (readString(d, kAudioDevicePropertyDeviceUID) == uid)
                return d;
        return 0;
    }

    std::vector<std::string> deviceUIDs() const {
        std::vector<std::string> uids;
        for (AudioObjectID d : plugIn->devices())
            uids.push_back(readString(d, kAudioDevicePropertyDeviceUID));
        return uids;
    }

    // The property data is the `CFPropertyListRef` pointer itself, so the size is that of a
    // pointer. An `ASSERT` failure returns from this function only, not from the test body.
    void writeList(CFPropertyListRef value) {
        ASSERT_EQ(plugIn->setPropertyData(kAudioObjectPlugInObject, address(listSelector), 0, nullptr,
                                          sizeof value, &value),
                  noErr);
    }
    void writeList(const std::vector<std::pair<std::string, std::string>>& items) {
        // The temporary Ref lives to the end of the full expression, so the pointer stays valid
        // for the whole write.
        writeList(listValue(items).get());
    }

    std::vector<std::pair<std::string, std::string>> readListProperty() const {
        cf::Ref<CFPropertyListRef> value(read<CFPropertyListRef>(kAudioObjectPlugInObject, listSelector));
        return pairsOf(value.get());
    }

    // The control of the device with this class, or 0.
    AudioObjectID control(AudioObjectID deviceID, AudioClassID classID) const {
        // Returns the first control in the device's control list whose `kAudioObjectPropertyClass`
        // equals `classID`.
        for (AudioObjectID c : readList<AudioObjectID>(deviceID, kAudioObjectPropertyControlList))
            if (read<AudioClassID>(c, kAudioObjectPropertyClass) == classID)
                return c;
        return 0;
    }

    std::vector<Change> takeChanges() {
        std::lock_guard lock(changesMutex);
        // Swapping in an empty vector under the lock hands over each record once; later calls see
        // only newer changes.
        return std::exchange(changes, {});
    }

    // The callback's records outlive the host, which may report changes while it unloads.
    std::mutex changesMutex;
    std::vector<Change> changes;
    // `host` is built from `root.path()`, so `root` must be declared before it. Members are
    // destroyed in reverse order, so the host goes before `Root` deletes the directory.
    Root root;
    pluginhost::PlugInHost host{root.path()};
    // Non-owning and null until `SetUp` runs.
    pluginhost::PlugIn* plugIn = nullptr;
};

} // namespace bridgetest

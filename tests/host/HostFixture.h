// A fresh simulated host per test, on the built-in world unless the test gives another, and helpers that
// read properties through the HAL calls as a client would.
#pragma once

#include <CoreAudio/CoreAudio.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Dispatch/Dispatch.h>
#include <host/Host.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hosttest {

// Device UIDs that the tests pass to HostTest::id to find devices of the built-in world.
inline constexpr const char* micUID = "BuiltInMicrophoneDevice";
inline constexpr const char* speakersUID = "BuiltInSpeakerDevice";
inline constexpr const char* headsetUID = "AppleUSBAudioEngine:Tolvi:USB Headset:1100000:1,2";
inline constexpr const char* interfaceUID = "AppleUSBAudioEngine:Tolvi:Studio 8:2200000:1,2";

// Scope and element default to global and main, so most calls name only the selector.
inline AudioObjectPropertyAddress
address(AudioObjectPropertySelector selector,
        AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
        AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
    return {selector, scope, element};
}

// Reads a fixed-size property into a value-initialized T. A failed call gives nullopt, and so does
// a reported size other than sizeof(T), so a property of another size is never returned
// half-filled.
template <typename T>
std::optional<T> get(AudioObjectID object, AudioObjectPropertySelector selector,
                     AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                     AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
    const auto a = address(selector, scope, element);
    T value{};
    UInt32 size = sizeof(T);
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &value) != noErr || size != sizeof(T))
        return std::nullopt;
    return value;
}

inline std::optional<std::string> getString(AudioObjectID object, AudioObjectPropertySelector selector) {
    // The CFString comes back with a reference the caller owns, and it is released below on both
    // paths.
    auto s = get<CFStringRef>(object, selector);
    if (!s || *s == nullptr)
        return std::nullopt;
    // CFStringGetCString fails, and the function gives nullopt, when the UTF-8 text plus its
    // terminator does not fit these 512 bytes.
    char text[512];
    const bool ok = CFStringGetCString(*s, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(*s);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

inline std::vector<AudioObjectID> deviceList() {
    const auto a = address(kAudioHardwarePropertyDevices);
    // Two calls are made: the first asks for the byte size and the second fills a vector of that
    // many IDs. A failure of either gives an empty list.
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size) != noErr)
        return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data()) != noErr)
        return {};
    // Trims the vector to the size the second call reports, in case it wrote fewer bytes than the
    // first call announced.
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// Channels per stream of one direction ('slay').
inline std::optional<std::vector<UInt32>> streamChannels(AudioObjectID device,
                                                         AudioObjectPropertyScope scope) {
    const auto a = address(kAudioDevicePropertyStreamConfiguration, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size) != noErr)
        return std::nullopt;
    // Storage is counted in max_align_t units so the AudioBufferList is suitably aligned, and the
    // +1 rounds up. With 16-byte units, a 40-byte list gets 3 units, which is 48 bytes.
    std::vector<std::max_align_t> storage(size / sizeof(std::max_align_t) + 1);
    if (AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, storage.data()) != noErr)
        return std::nullopt;
    const auto* list = reinterpret_cast<const AudioBufferList*>(storage.data());
    std::vector<UInt32> channels;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        channels.push_back(list->mBuffers[i].mNumberChannels);
    return channels;
}

// Counts the notifications of one property of one object, delivered on the main queue, while it lives.
struct ListenerCount {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    // Shared, so the listener block keeps its own reference to the counter it increments.
    std::shared_ptr<int> count = std::make_shared<int>(0);
    AudioObjectPropertyListenerBlock block;

    ListenerCount(AudioObjectID o, AudioObjectPropertyAddress a)
        : object(o)
        , address(a) {
        auto c = count;
        block = coreaudio::makeListenerBlock([c](UInt32, const AudioObjectPropertyAddress*) { ++*c; });
        // EXPECT is used because a constructor cannot return early, so a failed registration is
        // reported and the count stays 0.
        EXPECT_EQ(AudioObjectAddPropertyListenerBlock(object, &address, nullptr, block), noErr);
    }
    // Removal passes the same address and block that were registered.
    ~ListenerCount() { AudioObjectRemovePropertyListenerBlock(object, &address, nullptr, block); }
};

class HostTest : public ::testing::Test {
protected:
    // The main queue is reset before the host starts, so no block queued by an earlier test runs
    // in this one.
    void SetUp() override {
        dispatch::resetMainQueue();
        host = host::Host::start(world());
    }
    void TearDown() override {
        // The fixture's reference is dropped before Host::stop runs, and then the main queue is
        // reset as in SetUp.
        host.reset();
        host::Host::stop();
        dispatch::resetMainQueue();
    }
    // Subclasses override this to start the host on a different world.
    virtual host::World world() { return host::World::builtIn(); }

    AudioObjectID id(const std::string& uid) const { return host->objects().deviceID(uid); }

    std::shared_ptr<host::Host> host;
};

} // namespace hosttest

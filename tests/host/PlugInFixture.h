// A fresh simulated host whose file-system root is a temporary folder with driver bundles installed,
// on the virtual clock, plus helpers for plug-in objects and plug-in devices.
#pragma once

#include "HostFixture.h"

#include <CoreFoundation/CFRef.h>
#include <host/PlugInServer.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace hosttest {

inline constexpr const char* testDriverID = "com.example.testdriver";
inline constexpr const char* testDeviceUID = "com.example.testdriver.device";
inline constexpr AudioObjectPropertySelector testValueProperty = 'tstv';

// The plug-in object with this bundle identifier through 'bidp', or nullopt when the call fails.
inline std::optional<AudioObjectID> plugInFor(const std::string& bundleID) {
    cf::Ref<CFStringRef> qualifier = cf::string(bundleID);
    CFStringRef q = qualifier.get();
    const auto a = address(kAudioHardwarePropertyTranslateBundleIDToPlugIn);
    AudioObjectID plugIn = 0;
    UInt32 size = sizeof plugIn;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, sizeof q, &q, &size, &plugIn) != noErr)
        return std::nullopt;
    return plugIn;
}

inline AudioObjectID deviceWithUID(const std::string& uid) {
    cf::Ref<CFStringRef> qualifier = cf::string(uid);
    CFStringRef q = qualifier.get();
    const auto a = address(kAudioHardwarePropertyTranslateUIDToDevice);
    AudioObjectID device = 0;
    UInt32 size = sizeof device;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, sizeof q, &q, &size, &device) != noErr)
        return 0;
    return device;
}

// Reads a property-list property (8 bytes: one reference the caller owns).
inline cf::Ref<CFPropertyListRef> getPlist(AudioObjectID object, AudioObjectPropertySelector selector) {
    const auto a = address(selector);
    CFPropertyListRef value = nullptr;
    UInt32 size = sizeof value;
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &value) != noErr || size != sizeof value)
        return {};
    return cf::Ref<CFPropertyListRef>(value);
}

inline OSStatus setPlist(AudioObjectID object, AudioObjectPropertySelector selector,
                         CFPropertyListRef value) {
    const auto a = address(selector);
    return AudioObjectSetPropertyData(object, &a, 0, nullptr, sizeof value, &value);
}

class PlugInHostTest : public HostTest {
protected:
    void SetUp() override {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("tolvi-host-plugins-" + std::to_string(rd()));
        std::filesystem::create_directories(root);
        install(TEST_DRIVER_BUNDLE);
        installBundles();
        HostTest::SetUp();
        ASSERT_TRUE(host->useVirtualTime());
    }
    void TearDown() override {
        HostTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    host::World world() override {
        auto w = host::World::builtIn();
        w.root = root;
        return w;
    }
    // More bundles for a fixture, before the host starts.
    virtual void installBundles() {}

    void install(const std::filesystem::path& bundle) {
        std::string error;
        ASSERT_FALSE(host::PlugInServer::install(bundle, root, error).empty()) << error;
    }
    // A copy of the test driver's bundle named `name`, with its own identifier and factory.
    void installVariant(const std::string& name, const std::string& bundleID, const std::string& factory) {
        const auto bundle = pluginhost::PlugInHost::plugInFolder(root) / name;
        std::filesystem::copy(TEST_DRIVER_BUNDLE, bundle, std::filesystem::copy_options::recursive);
        const auto info = bundle / "Contents" / "Info.plist";
        std::ifstream in(info);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        for (const auto& [from, to] : {std::pair<std::string, std::string>{testDriverID, bundleID},
                                       std::pair<std::string, std::string>{"TestDriverFactory", factory}})
            text.replace(text.find(from), from.size(), to);
        std::ofstream(info, std::ios::trunc) << text;
    }

    std::filesystem::path root;
};

} // namespace hosttest

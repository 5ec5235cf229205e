// A fresh file-system root per test with the test driver's bundle copied into its HAL plug-in folder,
// plus helpers for the property calls.
#pragma once

#include <AudioServerPlugIn/PlugInHost.h>

#include <CoreFoundation/CFRef.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace testbundle {

// The bundle ID under which the fixtures look up the copied driver with host.plugIn.
inline constexpr const char* bundleID = "com.example.testdriver";
// The same selector as the test driver's custom property.
inline constexpr AudioObjectPropertySelector valueProperty = 'tstv';

inline AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

// Each Root is its own temporary tree named with a random number, and the constructor creates its
// plug-in folder.
class Root {
public:
    Root() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("tolvi-plugin-host-" + std::to_string(rd()));
        std::filesystem::create_directories(pluginhost::PlugInHost::plugInFolder(path_));
    }
    ~Root() {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    // Copies the built test bundle in under the given folder name; returns the copy's path.
    std::filesystem::path addBundle(const std::string& name = "TestDriver.driver") const {
        const auto target = pluginhost::PlugInHost::plugInFolder(path_) / name;
        // The copy is recursive because a bundle is a folder tree.
        std::filesystem::copy(TEST_DRIVER_BUNDLE, target, std::filesystem::copy_options::recursive);
        return target;
    }

    static void writeFile(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        // trunc replaces any old content, and binary keeps the text byte for byte. The temporary
        // stream is flushed and closed at the end of the statement.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

private:
    std::filesystem::path path_;
};

// Reads a fixed-size value. On failure the EXPECT records the selector, and the value-initialised
// T is returned.
template <typename T>
T read(const pluginhost::PlugIn& plugIn, AudioObjectID object, const AudioObjectPropertyAddress& a) {
    T value{};
    UInt32 size = sizeof(T);
    EXPECT_EQ(plugIn.getPropertyData(object, a, 0, nullptr, size, &size, &value), noErr)
        << "selector " << std::string(reinterpret_cast<const char*>(&a.mSelector), 4);
    return value;
}

template <typename T>
std::vector<T> readList(const pluginhost::PlugIn& plugIn, AudioObjectID object,
                        const AudioObjectPropertyAddress& a) {
    UInt32 size = 0;
    EXPECT_EQ(plugIn.getPropertyDataSize(object, a, 0, nullptr, &size), noErr);
    // The size is asked first and then the items are fetched. The resize keeps only as many items
    // as the second call reported.
    std::vector<T> items(size / sizeof(T));
    EXPECT_EQ(plugIn.getPropertyData(object, a, 0, nullptr, size, &size, items.data()), noErr);
    items.resize(size / sizeof(T));
    return items;
}

inline std::string readString(const pluginhost::PlugIn& plugIn, AudioObjectID object,
                              const AudioObjectPropertyAddress& a) {
    // The Ref takes over the string that read returns. A string that cannot be converted reads as
    // "<null>".
    cf::Ref<CFStringRef> s(read<CFStringRef>(plugIn, object, a));
    return cf::toString(s.get()).value_or("<null>");
}

// The first control of the device with the given class.
inline AudioObjectID control(const pluginhost::PlugIn& plugIn, AudioObjectID device, AudioClassID classID) {
    // Reads the class of each control in list order and returns the first one that matches.
    for (AudioObjectID c : readList<AudioObjectID>(plugIn, device, address(kAudioObjectPropertyControlList)))
        if (read<AudioClassID>(plugIn, c, address(kAudioObjectPropertyClass)) == classID)
            return c;
    // 0 means no control of that class. Callers such as setProperty pass it on without checking.
    return 0;
}

} // namespace testbundle

// Loading driver bundles, the driver's objects through the property calls, custom properties, storage
// across restarts, notifications, and skipping broken bundles.
#include "TestBundle.h"

#include <dlfcn.h>
#include <mutex>

using namespace testbundle;
using pluginhost::PlugIn;
using pluginhost::PlugInHost;
using pluginhost::PlugInStorage;

namespace {

class PlugInHostTest : public ::testing::Test {
protected:
    // Each test's own folder of bundles. addBundle puts a bundle into it and returns that bundle's
    // path, which BrokenBundlesAreSkippedAndTheRestLoads then alters.
    Root root;
};

// load returns how many plug-ins it loaded. plugIn looks one up by bundle identifier and gives
// nullptr when no loaded plug-in has it.
TEST_F(PlugInHostTest, LoadsTheBundleAndShowsItsDevice) {
    root.addBundle();
    PlugInHost host(root.path());
    ASSERT_EQ(host.load(), 1u);
    PlugIn* plugIn = host.plugIn(bundleID);
    ASSERT_NE(plugIn, nullptr);
    EXPECT_EQ(plugIn->info().version, "1.0");
    // kAudioObjectPlugInObject addresses the plug-in itself. read, readString and readList fetch
    // one value, a string or an array for a given object and property address.
    EXPECT_EQ(read<AudioClassID>(*plugIn, kAudioObjectPlugInObject, address(kAudioObjectPropertyClass)),
              kAudioPlugInClassID);
    EXPECT_EQ(readString(*plugIn, kAudioObjectPlugInObject, address(kAudioObjectPropertyManufacturer)),
              "Test Maker");

    const auto devices = plugIn->devices();
    ASSERT_EQ(devices.size(), 1u);
    const AudioObjectID device = devices[0];
    // The plug-in owns exactly the objects in its device list.
    EXPECT_EQ(
        readList<AudioObjectID>(*plugIn, kAudioObjectPlugInObject, address(kAudioObjectPropertyOwnedObjects)),
        devices);
    EXPECT_EQ(read<AudioObjectID>(*plugIn, device, address(kAudioObjectPropertyOwner)),
              kAudioObjectPlugInObject);
    EXPECT_EQ(readString(*plugIn, device, address(kAudioObjectPropertyName)), "Test Loopback");
    EXPECT_EQ(readString(*plugIn, device, address(kAudioDevicePropertyDeviceUID)),
              "com.example.testdriver.device");
    EXPECT_EQ(readString(*plugIn, device, address(kAudioDevicePropertyModelUID)), "com.example.testdriver");
    EXPECT_EQ(read<UInt32>(*plugIn, device, address(kAudioDevicePropertyTransportType)),
              kAudioDeviceTransportTypeVirtual);
    EXPECT_EQ(read<UInt32>(*plugIn, device, address(kAudioDevicePropertyDeviceIsAlive)), 1u);
    EXPECT_EQ(read<UInt32>(*plugIn, device, address(kAudioDevicePropertyIsHidden)), 0u);
    EXPECT_EQ(read<Float64>(*plugIn, device, address(kAudioDevicePropertyNominalSampleRate)), 48000.0);
    EXPECT_EQ(read<UInt32>(*plugIn, device, address(kAudioDevicePropertyZeroTimeStampPeriod)), 48000u);

    // Streams are listed per scope: one output stream and one input stream, whose direction values
    // are 0 and 1.
    const auto outputs = readList<AudioObjectID>(
        *plugIn, device, address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput));
    const auto inputs = readList<AudioObjectID>(
        *plugIn, device, address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput));
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(read<UInt32>(*plugIn, outputs[0], address(kAudioStreamPropertyDirection)), 0u);
    EXPECT_EQ(read<UInt32>(*plugIn, inputs[0], address(kAudioStreamPropertyDirection)), 1u);
    EXPECT_EQ(read<UInt32>(*plugIn, inputs[0], address(kAudioStreamPropertyStartingChannel)), 1u);
    const auto format =
        read<AudioStreamBasicDescription>(*plugIn, outputs[0], address(kAudioStreamPropertyVirtualFormat));
    EXPECT_EQ(format.mSampleRate, 48000.0);
    EXPECT_EQ(format.mFormatID, static_cast<UInt32>(kAudioFormatLinearPCM));
    EXPECT_EQ(format.mFormatFlags, 9u);
    EXPECT_EQ(format.mBytesPerFrame, 8u);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);

    // AudioBufferList declares room for a single AudioBuffer. The three buffers after it let the
    // driver describe up to four, and size passes the room in and receives the bytes used.
    struct {
        AudioBufferList list;
        AudioBuffer more[3];
    } config{};
    UInt32 size = sizeof config;
    ASSERT_EQ(plugIn->getPropertyData(
                  device, address(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput), 0,
                  nullptr, size, &size, &config),
              noErr);
    EXPECT_EQ(config.list.mNumberBuffers, 1u);
    EXPECT_EQ(config.list.mBuffers[0].mNumberChannels, 2u);

    const AudioObjectID volume = control(*plugIn, device, kAudioVolumeControlClassID);
    const AudioObjectID mute = control(*plugIn, device, kAudioMuteControlClassID);
    ASSERT_NE(volume, 0u);
    ASSERT_NE(mute, 0u);
    EXPECT_EQ(read<UInt32>(*plugIn, volume, address(kAudioControlPropertyScope)),
              kAudioObjectPropertyScopeOutput);
    EXPECT_EQ(read<Float32>(*plugIn, volume, address(kAudioLevelControlPropertyScalarValue)), 1.0f);
    EXPECT_EQ(read<Float32>(*plugIn, volume, address(kAudioLevelControlPropertyDecibelValue)), 0.0f);
    EXPECT_EQ(read<UInt32>(*plugIn, mute, address(kAudioBooleanControlPropertyValue)), 0u);
    EXPECT_EQ(read<AudioClassID>(*plugIn, mute, address(kAudioObjectPropertyBaseClass)),
              kAudioBooleanControlClassID);
    // The owned-objects qualifier filters by class.
    const AudioClassID streamClass = kAudioStreamClassID;
    size = 0;
    AudioObjectID owned[8];
    size = sizeof owned;
    // The qualifier is the class to keep. Of the device's owned objects only its two streams have
    // the stream class, so two IDs come back.
    ASSERT_EQ(plugIn->getPropertyData(device, address(kAudioObjectPropertyOwnedObjects), sizeof streamClass,
                                      &streamClass, size, &size, owned),
              noErr);
    EXPECT_EQ(size, 2 * sizeof(AudioObjectID));
}

TEST_F(PlugInHostTest, PropertyCallsAnswerWithThePlatformsStatusCodes) {
    root.addBundle();
    PlugInHost host(root.path());
    host.load();
    PlugIn& plugIn = *host.plugIn(bundleID);
    const AudioObjectID device = plugIn.devices().at(0);
    UInt32 size = 4;
    UInt32 value = 0;
    // 'zzzz' is a four-character selector the driver does not define.
    EXPECT_FALSE(plugIn.hasProperty(device, address('zzzz')));
    EXPECT_EQ(plugIn.getPropertyData(device, address('zzzz'), 0, nullptr, size, &size, &value),
              kAudioHardwareUnknownPropertyError);
    // 999 names no object of this plug-in.
    EXPECT_EQ(
        plugIn.getPropertyData(999, address(kAudioObjectPropertyClass), 0, nullptr, size, &size, &value),
        kAudioHardwareBadObjectError);
    Float64 rate = 0;
    size = 4; // too small for a Float64
    EXPECT_EQ(plugIn.getPropertyData(device, address(kAudioDevicePropertyNominalSampleRate), 0, nullptr, size,
                                     &size, &rate),
              kAudioHardwareBadPropertySizeError);
    const Float64 newRate = 44100;
    // The nominal rate can be read but not set.
    EXPECT_EQ(plugIn.setPropertyData(device, address(kAudioDevicePropertyNominalSampleRate), 0, nullptr,
                                     sizeof newRate, &newRate),
              kAudioHardwareUnsupportedOperationError);
    Boolean settable = true;
    EXPECT_EQ(plugIn.isPropertySettable(device, address(kAudioObjectPropertyName), &settable), noErr);
    EXPECT_FALSE(settable);
    // A list property gives as many whole items as fit.
    AudioObjectID one = 0;
    // Two spare bytes cannot hold a second ID, so one ID comes back and size shrinks to 4.
    size = sizeof one + 2;
    EXPECT_EQ(plugIn.getPropertyData(device, address(kAudioObjectPropertyOwnedObjects), 0, nullptr, size,
                                     &size, &one),
              noErr);
    EXPECT_EQ(size, sizeof one);
    // A UID finds its device; an unknown one finds none.
    for (auto [uid, expected] : {std::pair{"com.example.testdriver.device", device}, std::pair{"nope", 0u}}) {
        cf::Ref<CFStringRef> qualifier = cf::string(uid);
        // The qualifier is the CFStringRef itself, passed by address with the size of a reference.
        CFStringRef q = qualifier.get();
        // 77 is overwritten in both cases: the unknown UID yields 0 with noErr, not an error code.
        AudioObjectID found = 77;
        size = sizeof found;
        EXPECT_EQ(plugIn.getPropertyData(kAudioObjectPlugInObject,
                                         address(kAudioPlugInPropertyTranslateUIDToDevice), sizeof q, &q,
                                         size, &size, &found),
                  noErr);
        EXPECT_EQ(found, expected) << uid;
    }
}

// Reads the custom property. The getter hands the caller one reference, and the returned Ref
// adopts it without retaining again, so it is released when the result goes out of scope.
cf::Ref<CFPropertyListRef> readValue(const PlugIn& plugIn) {
    CFPropertyListRef value = nullptr;
    UInt32 size = sizeof value;
    EXPECT_EQ(plugIn.getPropertyData(kAudioObjectPlugInObject, address(valueProperty), 0, nullptr, size,
                                     &size, &value),
              noErr);
    return cf::Ref<CFPropertyListRef>(value);
}

// Writes the reference by address, giving the size of a reference. Any other size is refused, as
// the end of CustomPropertyCarriesAPropertyList checks.
OSStatus writeValue(PlugIn& plugIn, CFPropertyListRef value) {
    return plugIn.setPropertyData(kAudioObjectPlugInObject, address(valueProperty), 0, nullptr, sizeof value,
                                  &value);
}

// Builds an array holding one dictionary with a fixed uid and the given name. Each call makes new
// objects, so the tests compare results with CFEqual rather than by pointer.
cf::Ref<CFPropertyListRef> sampleList(const char* name) {
    const void* keys[] = {CFSTR("uid"), CFSTR("name")};
    const void* values[] = {CFSTR("com.example.testdriver.device.1"), cf::string(name).release()};
    cf::Ref<CFDictionaryRef> dict(CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks));
    // CFDictionaryCreate with the CFType callbacks retains each value, so the name string's own
    // reference is dropped once the dictionary holds it.
    CFRelease(values[1]);
    const void* items[] = {dict.get()};
    // The array retains the dictionary, and dict gives up its own reference when the function
    // returns.
    return cf::Ref<CFPropertyListRef>(CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks));
}

TEST_F(PlugInHostTest, CustomPropertyCarriesAPropertyList) {
    root.addBundle();
    PlugInHost host(root.path());
    host.load();
    PlugIn& plugIn = *host.plugIn(bundleID);
    EXPECT_TRUE(plugIn.hasProperty(kAudioObjectPlugInObject, address(valueProperty)));
    Boolean settable = false;
    EXPECT_EQ(plugIn.isPropertySettable(kAudioObjectPlugInObject, address(valueProperty), &settable), noErr);
    EXPECT_TRUE(settable);
    UInt32 size = 0;
    EXPECT_EQ(plugIn.getPropertyDataSize(kAudioObjectPlugInObject, address(valueProperty), 0, nullptr, &size),
              noErr);
    // The property's data is a single property-list reference.
    EXPECT_EQ(size, sizeof(CFPropertyListRef));

    // The custom property is announced once, with the property-list data type.
    const auto infos = readList<AudioServerPlugInCustomPropertyInfo>(
        plugIn, kAudioObjectPlugInObject, address(kAudioObjectPropertyCustomPropertyInfoList));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].mSelector, valueProperty);
    EXPECT_EQ(infos[0].mPropertyDataType,
              static_cast<UInt32>(kAudioServerPlugInCustomPropertyDataTypeCFPropertyList));

    cf::Ref<CFPropertyListRef> list = sampleList("Call");
    ASSERT_EQ(writeValue(plugIn, list.get()), noErr);
    // The retain count after the write, which is the baseline for the two checks below.
    const CFIndex held = CFGetRetainCount(list.get());
    {
        // The reader owns one reference of what it reads.
        cf::Ref<CFPropertyListRef> back = readValue(plugIn);
        EXPECT_TRUE(CFEqual(back.get(), list.get()));
        EXPECT_EQ(CFGetRetainCount(list.get()), held + 1); // the driver keeps the very value written
    }
    // Destroying back released the reader's reference, so the count is back at the baseline.
    EXPECT_EQ(CFGetRetainCount(list.get()), held);

    CFPropertyListRef v = list.get();
    // A size of 4 is smaller than a reference and is refused.
    EXPECT_EQ(plugIn.setPropertyData(kAudioObjectPlugInObject, address(valueProperty), 0, nullptr, 4, &v),
              kAudioHardwareBadPropertySizeError);
}

TEST_F(PlugInHostTest, StoredValueSurvivesARestartThatUnloadsTheLibrary) {
    root.addBundle();
    PlugInHost host(root.path());
    host.load();
    ASSERT_EQ(writeValue(*host.plugIn(bundleID), sampleList("Podcast").get()), noErr);
    // Taken before unload, while the plug-in object still exists.
    const std::string library = host.plugIn(bundleID)->info().executablePath.string();

    host.unload();
    // With RTLD_NOLOAD, dlopen returns a handle only for a library that is already loaded. nullptr
    // shows that unload released it, so the value read below must come from storage.
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    ASSERT_EQ(host.load(), 1u);
    cf::Ref<CFPropertyListRef> back = readValue(*host.plugIn(bundleID));
    EXPECT_TRUE(CFEqual(back.get(), sampleList("Podcast").get()));

    // restart also reports how many plug-ins loaded, and the stored value comes back after it too.
    ASSERT_EQ(host.restart(), 1u);
    back = readValue(*host.plugIn(bundleID));
    EXPECT_TRUE(CFEqual(back.get(), sampleList("Podcast").get()));
}

TEST_F(PlugInHostTest, FailingStorageWritesKeepThePreviousValueForTheNextStart) {
    root.addBundle();
    PlugInHost host(root.path());
    host.load();
    ASSERT_EQ(writeValue(*host.plugIn(bundleID), sampleList("Kept").get()), noErr);
    // From here on the host's storage writes fail. stderr is captured across the write and the
    // restart, so the driver's report lands in log.
    host.setStorageWritesFail(true);
    testing::internal::CaptureStderr();
    // The driver ignores the failed write: the property write still succeeds.
    EXPECT_EQ(writeValue(*host.plugIn(bundleID), sampleList("Lost").get()), noErr);
    EXPECT_TRUE(CFEqual(readValue(*host.plugIn(bundleID)).get(), sampleList("Lost").get()));
    host.restart();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[aspl] Storage::WriteCustom()"), std::string::npos) << log;
    // The failed write never reached storage. After the restart the driver therefore reads the
    // last value stored, Kept, while Lost existed only in the driver that was unloaded.
    EXPECT_TRUE(CFEqual(readValue(*host.plugIn(bundleID)).get(), sampleList("Kept").get()));
}

TEST_F(PlugInHostTest, AStorageFileThatIsAFolderLoadsTheDriverWithNothingStored) {
    root.addBundle();
    // A folder stands where the driver's stored-value file would be. The host cannot read it, logs
    // it as unreadable and still loads the driver.
    std::filesystem::create_directories(PlugInStorage::folder(root.path()) /
                                        (std::string(bundleID) + ".plist"));
    PlugInHost host(root.path());
    testing::internal::CaptureStderr();
    const size_t loaded = host.load();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded, 1u) << log;
    // With nothing stored, the custom value reads back as an empty string.
    EXPECT_EQ(cf::toString(static_cast<CFStringRef>(readValue(*host.plugIn(bundleID)).get())), "");
    EXPECT_NE(log.find("is unreadable"), std::string::npos) << log;
}

TEST_F(PlugInHostTest, PropertyChangesReachTheInstalledCallback) {
    root.addBundle();
    PlugInHost host(root.path());
    host.load();
    // Installed after loading: reaches the plug-ins already loaded.
    std::mutex mutex;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertySelector>> seen;
    host.setPropertiesChangedCallback(
        [&](PlugIn& p, AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
            // Each call names the plug-in it came from.
            EXPECT_EQ(p.bundleID(), bundleID);
            std::lock_guard lock(mutex);
            for (const auto& a : addresses)
                seen.emplace_back(object, a.mSelector);
        });
    PlugIn& plugIn = *host.plugIn(bundleID);
    const AudioObjectID mute = control(plugIn, plugIn.devices().at(0), kAudioMuteControlClassID);
    // Switching mute on is a change the driver reports through the callback.
    const UInt32 on = 1;
    ASSERT_EQ(
        plugIn.setPropertyData(mute, address(kAudioBooleanControlPropertyValue), 0, nullptr, sizeof on, &on),
        noErr);
    // The check only requires that the mute value change is among those seen; other changes may
    // arrive as well.
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                        std::pair<AudioObjectID, AudioObjectPropertySelector>{
                            mute, kAudioBooleanControlPropertyValue}),
              seen.end());
}

// One way to break the second bundle of a case. what names the case in failure output, and logged
// is text the skip message must contain.
struct BrokenBundle {
    const char* what;
    // Changes the copied bundle so that it must be skipped.
    std::function<void(const std::filesystem::path& bundle)> breakIt;
    const char* logged;
};

// Builds an XML Info.plist with the given identifier, executable and factory function name,
// registering that factory under the given plug-in type. The default type is the one the host
// loads; with another type no factory is registered for it.
std::string infoWith(const std::string& bundle, const std::string& executable, const std::string& factory,
                     const std::string& type = "443ABAB8-E7B3-491A-B985-BEB9187030DB") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           bundle + "</string><key>CFBundleExecutable</key><string>" + executable +
           "</string><key>CFPlugInFactories</key><dict><key>9C8A1B2E-5D34-4F6A-8B7C-1D2E3F405162</"
           "key><string>" +
           factory + "</string></dict><key>CFPlugInTypes</key><dict><key>" + type +
           "</key><array><string>9C8A1B2E-5D34-4F6A-8B7C-1D2E3F405162</string></array></dict></dict></"
           "plist>\n";
}

TEST_F(PlugInHostTest, BrokenBundlesAreSkippedAndTheRestLoads) {
    // Path of a bundle's information file.
    const auto info = [](const std::filesystem::path& b) { return b / "Contents" / "Info.plist"; };
    const BrokenBundle cases[] = {
        {"no information file", [&](auto b) { std::filesystem::remove(info(b)); },
         "no readable Contents/Info.plist"},
        {"malformed information file",
         [&](auto b) { Root::writeFile(info(b), "<plist><dict><key>CFBundleIdentifier</key>"); },
         "malformed"},
        {"information file in another format",
         [&](auto b) {
             Root::writeFile(info(b),
                             "{ \"CFBundleIdentifier\" = \"com.example.t\"; \"CFBundleExecutable\" = "
                             "\"TestDriver\"; }");
         },
         "not an XML property list"},
        {"missing executable",
         [&](auto b) { std::filesystem::remove(b / "Contents" / "MacOS" / "TestDriver"); },
         "missing or lies outside"},
        {"executable outside the bundle",
         [&](auto b) {
             Root::writeFile(info(b), infoWith("com.example.b", "../../../x", "TestDriverFactory"));
         },
         "plain file name"},
        {"executable linked outside the bundle",
         [&](auto b) {
             std::filesystem::remove(b / "Contents" / "MacOS" / "TestDriver");
             // TEST_DRIVER_BUNDLE names the built test bundle, so the link resolves to a file
             // outside Broken.driver.
             std::filesystem::create_symlink(TEST_DRIVER_BUNDLE "/Contents/MacOS/TestDriver",
                                             b / "Contents" / "MacOS" / "TestDriver");
             Root::writeFile(info(b), infoWith("com.example.c", "TestDriver", "TestDriverFactory"));
         },
         "lies outside the bundle"},
        {"library that does not load",
         [&](auto b) {
             // A text file stands where the library should be, so loading it fails.
             Root::writeFile(b / "Contents" / "MacOS" / "TestDriver", "not a library");
             Root::writeFile(info(b), infoWith("com.example.g", "TestDriver", "TestDriverFactory"));
         },
         "the library does not load"},
        {"no such factory",
         [&](auto b) { Root::writeFile(info(b), infoWith("com.example.d", "TestDriver", "Missing")); },
         "no factory function 'Missing'"},
        {"factory returns null",
         [&](auto b) { Root::writeFile(info(b), infoWith("com.example.e", "TestDriver", "NullFactory")); },
         "returned no driver"},
        {"factory throws",
         [&](auto b) {
             Root::writeFile(info(b), infoWith("com.example.h", "TestDriver", "ThrowingFactory"));
         },
         "the factory 'ThrowingFactory' threw: the factory broke"},
        {"driver throws as it initialises",
         [&](auto b) {
             Root::writeFile(info(b), infoWith("com.example.i", "TestDriver", "ThrowingInitializeFactory"));
         },
         "the driver threw while it initialised: an exception of an unknown type"},
        {"not an audio server plug-in",
         [&](auto b) {
             Root::writeFile(info(b), infoWith("com.example.f", "TestDriver", "TestDriverFactory",
                                               "00000000-0000-0000-0000-000000000001"));
         },
         "no factory is registered"},
        {"bundle identifier that is a path",
         [&](auto b) { Root::writeFile(info(b), infoWith("../../evil", "TestDriver", "TestDriverFactory")); },
         "not a valid bundle identifier"},
    };
    // Each case gets a fresh root holding a good A.driver and the broken copy. Only A.driver may
    // load, and the log must give both the skip line and the case's own reason.
    for (const auto& c : cases) {
        Root caseRoot;
        caseRoot.addBundle("A.driver");
        c.breakIt(caseRoot.addBundle("Broken.driver"));
        PlugInHost host(caseRoot.path());
        testing::internal::CaptureStderr();
        const size_t loaded = host.load();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, 1u) << c.what;
        ASSERT_NE(host.plugIn(bundleID), nullptr) << c.what;
        EXPECT_EQ(host.plugIns().size(), 1u) << c.what;
        EXPECT_NE(log.find("[host] skipping Broken.driver: "), std::string::npos) << c.what << ": " << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
    }
}

TEST_F(PlugInHostTest, ASecondBundleWithTheSameIdentifierIsSkipped) {
    root.addBundle("A.driver");
    root.addBundle("B.driver");
    PlugInHost host(root.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.load(), 1u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[host] skipping B.driver: a plug-in with bundle identifier"), std::string::npos)
        << log;
}

// An empty folder and one that does not exist both load nothing, and neither throws.
TEST_F(PlugInHostTest, AnEmptyOrMissingFolderLoadsNothing) {
    PlugInHost empty(root.path());
    EXPECT_EQ(empty.load(), 0u);
    PlugInHost missing(root.path() / "nowhere");
    EXPECT_EQ(missing.load(), 0u);
    EXPECT_EQ(missing.plugIn(bundleID), nullptr);
}

} // namespace

// The built bundle as the audio server sees it: its one export and factory, the object tree and device
// model, the list property with its storage across restarts, and renames with their notification.
#include "BridgeFixture.h"
#include "InfoList.h"

#include <AudioServerPlugIn/AudioServerPlugIn.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <thread>

using namespace bridgetest;
using ::testing::ElementsAre;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;
// Tests the built driver bundle: its exported symbols, its information file and the factory loaded
// with dlopen. Through the BridgeTest fixture it also tests the plug-in object, the main device,
// the model every device shares, and the list property that creates, renames and removes extra
// devices and is kept in host storage. executable is the bundle's binary, used by the symbol,
// factory and unload tests. Fixture tests write the list with writeList, read it back with
// readListProperty, find devices by UID and collect notifications with takeChanges. After restart
// they expect only what reached storage.
const std::string executable = std::string(TOLVI_BRIDGE_BUNDLE) + "/Contents/MacOS/TolviAudioBridge";

TEST(BridgeLibrary, ExportsOnlyTheFactory) {
    // nm lists the binary's defined dynamic symbols; stderr is merged so that an error shows up as
    // unexpected names.
    FILE* pipe = popen(("nm -D --defined-only " + executable + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // The symbol name is the last word of each line, and its trailing newline is trimmed off.
        const auto space = text.find_last_of(' ');
        std::string name = text.substr(space + 1);
        name.erase(name.find_last_not_of("\n\r") + 1);
        // The sanitizer builds' runtime hooks are not the driver's.
        if (name.rfind("__", 0) != 0)
            exported.insert(name);
    }
    pclose(pipe);
    EXPECT_EQ(exported, std::set<std::string>{"TolviAudioBridgeEntryPoint"});
}

// The information file is an XML property list that a standard reader (Python's plistlib) reads: the
// bundle identifier and the factory registered for the audio server plug-in type.
TEST(BridgeLibrary, AStandardReaderReadsTheInformationFile) {
    const std::string info = std::string(TOLVI_BRIDGE_BUNDLE) + "/Contents/Info.plist";
    // The three values are expected on one line, separated by spaces.
    EXPECT_EQ(infolist::readByPlistlib(
                  info,
                  "p['CFBundleIdentifier'], p['CFBundleExecutable'], "
                  "p['CFPlugInFactories'][p['CFPlugInTypes']['443ABAB8-E7B3-491A-B985-BEB9187030DB'][0]]"),
              "com.tolvi.audiobridge.driver TolviAudioBridge TolviAudioBridgeEntryPoint\n");
}

TEST(BridgeLibrary, FactoryBuildsOneDriverForTheServerTypeOnlyAndUnloads) {
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, so only dlsym reaches
    // the factory.
    void* library = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto factory =
        reinterpret_cast<AudioServerPlugInFactoryFunction>(dlsym(library, "TolviAudioBridgeEntryPoint"));
    ASSERT_NE(factory, nullptr);

    // A freshly generated UUID cannot match the server type, so the factory must refuse it, just
    // as it must refuse a null type.
    cf::Ref<CFUUIDRef> otherType(CFUUIDCreate(nullptr));
    EXPECT_EQ(factory(nullptr, otherType.get()), nullptr);
    EXPECT_EQ(factory(nullptr, nullptr), nullptr);

    // Concurrent first calls: one builds, every caller receives the same driver.
    std::atomic<bool> go{false};
    // Eight threads wait on go and then call the factory together, so the first calls race.
    std::vector<void*> results(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            results[i] = factory(nullptr, kAudioServerPlugInTypeUUID);
        });
    go = true;
    for (auto& t : threads)
        t.join();
    ASSERT_NE(results[0], nullptr);
    for (void* r : results)
        EXPECT_EQ(r, results[0]);
    EXPECT_EQ(factory(nullptr, kAudioServerPlugInTypeUUID), results[0]);

    auto driver = static_cast<AudioServerPlugInDriverRef>(results[0]);
    const AudioObjectPropertyAddress devices = address(kAudioPlugInPropertyDeviceList);
    UInt32 size = 0;
    // GetPropertyDataSize reports the device list's size in bytes.
    ASSERT_EQ(
        (*driver)->GetPropertyDataSize(driver, kAudioObjectPlugInObject, 0, &devices, 0, nullptr, &size),
        noErr);
    EXPECT_EQ(size, sizeof(AudioObjectID)); // the main device, once

    ASSERT_EQ(dlclose(library), 0);
    // Nothing pins the library: a restart of the server gets a fresh driver.
    EXPECT_EQ(dlopen(executable.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(BridgeTest, PublishesThePlugInAndTheMainDevice) {
    EXPECT_EQ(readString(kAudioObjectPlugInObject, kAudioObjectPropertyManufacturer), "TOLVI INC");
    EXPECT_EQ(readString(kAudioObjectPlugInObject, kAudioPlugInPropertyResourceBundle), "");
    ASSERT_EQ(plugIn->devices().size(), 1u);
    const AudioObjectID main = plugIn->devices()[0];
    EXPECT_EQ(readString(main, kAudioDevicePropertyDeviceUID), mainUID);
    EXPECT_EQ(readString(main, kAudioObjectPropertyName), "TOLVI Audio Bridge");
    EXPECT_EQ(read<UInt32>(main, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice), 1u);
    // The list property is announced as a custom property of type property list.
    const auto custom = readList<AudioServerPlugInCustomPropertyInfo>(
        kAudioObjectPlugInObject, kAudioObjectPropertyCustomPropertyInfoList);
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].mSelector, listSelector);
    EXPECT_EQ(custom[0].mPropertyDataType, kAudioServerPlugInCustomPropertyDataTypeCFPropertyList);
    // settable starts false, so the check shows that the call wrote true.
    Boolean settable = false;
    EXPECT_EQ(plugIn->isPropertySettable(kAudioObjectPlugInObject, address(listSelector), &settable), noErr);
    EXPECT_TRUE(settable);
    EXPECT_EQ(readListProperty(), Items{});
}

TEST_F(BridgeTest, EveryDeviceSharesOneModel) {
    // One extra device is made so that the model can be compared between the main device and an
    // extra one.
    writeList({{extraUID(1), "Call"}});
    for (const std::string& uid : {std::string(mainUID), extraUID(1)}) {
        SCOPED_TRACE(uid);
        const AudioObjectID d = device(uid);
        ASSERT_NE(d, 0u);
        EXPECT_EQ(readString(d, kAudioObjectPropertyManufacturer), "TOLVI INC");
        EXPECT_EQ(readString(d, kAudioDevicePropertyModelUID), "com.tolvi.audiobridge");
        EXPECT_EQ(readString(d, kAudioObjectPropertySerialNumber), "");
        EXPECT_EQ(readString(d, kAudioObjectPropertyFirmwareVersion), "");
        EXPECT_EQ(readString(d, kAudioDevicePropertyConfigurationApplication), "");
        EXPECT_EQ(read<Float64>(d, kAudioDevicePropertyNominalSampleRate), 48000.0);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeVirtual);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyDeviceCanBeDefaultDevice), 1u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice),
                  uid == mainUID ? 1u : 0u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyLatency), 0u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertySafetyOffset), 0u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyZeroTimeStampPeriod), 48000u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyClockIsStable), 1u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyClockAlgorithm), kAudioDeviceClockAlgorithmSimpleIIR);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyClockDomain), 0u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyIsHidden), 0u);
        EXPECT_EQ(read<UInt32>(d, kAudioDevicePropertyDeviceIsAlive), 1u);

        for (AudioObjectPropertyScope scope :
             {kAudioObjectPropertyScopeOutput, kAudioObjectPropertyScopeInput}) {
            const auto streams = readList<AudioObjectID>(d, kAudioDevicePropertyStreams, scope);
            ASSERT_EQ(streams.size(), 1u);
            const auto f = read<AudioStreamBasicDescription>(streams[0], kAudioStreamPropertyVirtualFormat);
            EXPECT_EQ(f.mSampleRate, 48000.0);
            EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
            EXPECT_EQ(f.mFormatFlags, 9u);
            EXPECT_EQ(f.mBytesPerPacket, 8u);
            EXPECT_EQ(f.mFramesPerPacket, 1u);
            // Eight bytes a frame is two channels of 32 bits at four bytes each; with one frame a
            // packet, a packet is also eight bytes.
            EXPECT_EQ(f.mBytesPerFrame, 8u);
            EXPECT_EQ(f.mChannelsPerFrame, 2u);
            EXPECT_EQ(f.mBitsPerChannel, 32u);
            EXPECT_EQ(read<UInt32>(streams[0], kAudioStreamPropertyStartingChannel), 1u);
            EXPECT_EQ(read<UInt32>(streams[0], kAudioStreamPropertyLatency), 0u);
            // Direction reads 1 on the input stream and 0 on the output stream.
            EXPECT_EQ(read<UInt32>(streams[0], kAudioStreamPropertyDirection),
                      scope == kAudioObjectPropertyScopeInput ? 1u : 0u);
        }
        // One volume and one mute, on the output scope, starting at 0 dB and off.
        const auto controls = readList<AudioObjectID>(d, kAudioObjectPropertyControlList);
        ASSERT_EQ(controls.size(), 2u);
        // Both controls must be found before their scopes and values are read.
        const AudioObjectID volume = control(d, kAudioVolumeControlClassID);
        const AudioObjectID mute = control(d, kAudioMuteControlClassID);
        ASSERT_NE(volume, 0u);
        ASSERT_NE(mute, 0u);
        EXPECT_EQ(read<AudioObjectPropertyScope>(volume, kAudioControlPropertyScope),
                  kAudioObjectPropertyScopeOutput);
        EXPECT_EQ(read<AudioObjectPropertyScope>(mute, kAudioControlPropertyScope),
                  kAudioObjectPropertyScopeOutput);
        EXPECT_EQ(read<Float32>(volume, kAudioLevelControlPropertyDecibelValue), 0.0f);
        const auto range = read<AudioValueRange>(volume, kAudioLevelControlPropertyDecibelRange);
        EXPECT_EQ(range.mMinimum, -96.0);
        EXPECT_EQ(range.mMaximum, 0.0);
        EXPECT_EQ(read<UInt32>(mute, kAudioBooleanControlPropertyValue), 0u);
    }
}

TEST_F(BridgeTest, ListPropertyCreatesRenamesAndRemovesExtraDevices) {
    const AudioObjectID main = device(mainUID);
    // Writing one entry creates a device with that UID and name.
    writeList({{extraUID(1), "Call"}});
    EXPECT_EQ(readListProperty(), (Items{{extraUID(1), "Call"}}));
    const AudioObjectID call = device(extraUID(1));
    ASSERT_NE(call, 0u);
    EXPECT_EQ(readString(call, kAudioObjectPropertyName), "Call");
    // The creation's notifications are discarded, so the next checks see only their own.
    takeChanges();

    // The same list again changes nothing the server sees, but is stored again.
    writeList({{extraUID(1), "Call"}});
    EXPECT_EQ(device(extraUID(1)), call);
    EXPECT_TRUE(takeChanges().empty());

    // A new name keeps the device object and tells the server of the name alone.
    writeList({{extraUID(1), "Podcast"}});
    EXPECT_EQ(device(extraUID(1)), call);
    EXPECT_EQ(readString(call, kAudioObjectPropertyName), "Podcast");
    const auto changes = takeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].object, call);
    EXPECT_EQ(changes[0].selector, kAudioObjectPropertyName);

    // Nothing valid removes every extra device, whatever shape the value had; the main device stays.
    cf::Ref<CFStringRef> notAnArray = cf::string("surprise");
    for (CFPropertyListRef value :
         {static_cast<CFPropertyListRef>(notAnArray.get()), CFPropertyListRef{nullptr}}) {
        // Each pass first gives the list an extra device, so the invalid value has something to
        // remove.
        writeList({{extraUID(2), "Two"}});
        writeList(value);
        EXPECT_EQ(readListProperty(), Items{});
        EXPECT_EQ(plugIn->devices(), std::vector<AudioObjectID>{main});
    }
    EXPECT_EQ(readString(main, kAudioObjectPropertyName), "TOLVI Audio Bridge");
}

TEST_F(BridgeTest, AddedAndRemovedDevicesAreAnnounced) {
    // Earlier notifications are discarded first.
    takeChanges();
    writeList({{extraUID(1), "Call"}});
    auto changes = takeChanges();
    // True when any change is to the plug-in object's device list.
    auto announcesDeviceList = [](const std::vector<Change>& c) {
        return std::any_of(c.begin(), c.end(), [](const Change& x) {
            return x.object == kAudioObjectPlugInObject && x.selector == kAudioPlugInPropertyDeviceList;
        });
    };
    EXPECT_TRUE(announcesDeviceList(changes));
    writeList(Items{});
    EXPECT_TRUE(announcesDeviceList(takeChanges()));
}

TEST_F(BridgeTest, ExtraDevicesComeBackAfterARestartInListOrder) {
    // The list order is 3, 1, 2, not UID order, and the devices must come back in that order.
    writeList({{extraUID(3), "Three"}, {extraUID(1), "One"}, {extraUID(2), "Two"}});
    // The second write renames only the middle entry, so the restart must bring back the later
    // name.
    writeList({{extraUID(3), "Three"}, {extraUID(1), "Uno"}, {extraUID(2), "Two"}});
    restart();
    EXPECT_EQ(readListProperty(),
              (Items{{extraUID(3), "Three"}, {extraUID(1), "Uno"}, {extraUID(2), "Two"}}));
    // The main device comes first, then the extras in list order.
    EXPECT_THAT(deviceUIDs(), ElementsAre(mainUID, extraUID(3), extraUID(1), extraUID(2)));
    EXPECT_EQ(readString(device(extraUID(1)), kAudioObjectPropertyName), "Uno");
    EXPECT_EQ(readString(device(mainUID), kAudioObjectPropertyName), "TOLVI Audio Bridge");

    // Removing everything is stored too.
    writeList(Items{});
    restart();
    EXPECT_EQ(readListProperty(), Items{});
    EXPECT_THAT(deviceUIDs(), ElementsAre(mainUID));
}

TEST_F(BridgeTest, WritingTheSameListStoresItAgain) {
    writeList({{extraUID(1), "Call"}});
    // Opens the storage under the same root path and bundle identifier, outside the driver.
    pluginhost::PlugInStorage storage(root.path(), bundleID);
    // Deleting the stored copy behind the driver shows whether the identical write below stores it
    // again.
    ASSERT_TRUE(storage.remove(CFSTR("extraDevices")));
    writeList({{extraUID(1), "Call"}});
    EXPECT_EQ(pairsOf(storage.copy(CFSTR("extraDevices")).get()), (Items{{extraUID(1), "Call"}}));
}

TEST_F(BridgeTest, AFailedStorageWriteKeepsTheDevicesButNotAcrossARestart) {
    writeList({{extraUID(1), "Kept"}});
    // From here host storage writes fail, and the earlier list stays stored.
    host.setStorageWritesFail(true);
    writeList({{extraUID(1), "Kept"}, {extraUID(2), "Lost"}});
    // The devices follow the new list although it was not stored.
    EXPECT_EQ(readListProperty(), (Items{{extraUID(1), "Kept"}, {extraUID(2), "Lost"}}));
    restart();
    // After the restart only the last stored list is back.
    EXPECT_EQ(readListProperty(), (Items{{extraUID(1), "Kept"}}));
}

TEST_F(BridgeTest, AnUnreadableStoredListMeansNoExtraDevices) {
    writeList({{extraUID(1), "One"}});
    // What another program left under the key: not a list of the driver's shape.
    pluginhost::PlugInStorage storage(root.path(), bundleID);
    cf::Ref<CFStringRef> junk = cf::string("junk");
    // A string in place of the list of pairs, written straight to storage.
    ASSERT_TRUE(storage.write(CFSTR("extraDevices"), junk.get()));
    restart();
    EXPECT_EQ(readListProperty(), Items{});
    EXPECT_THAT(deviceUIDs(), ElementsAre(mainUID));
}

TEST_F(BridgeTest, ConcurrentWritersAndReadersLeaveOneOfTheWrittenLists) {
    std::vector<std::thread> threads;
    // Four writers each write ten lists. A list has (w + k) % 5 + 1 entries, so writer 3 at k = 4
    // writes 7 % 5 + 1 = 3 entries, and every list has at least one.
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([this, w] {
            for (int k = 0; k < 10; ++k) {
                Items items;
                for (int i = 0; i <= (w + k) % 5; ++i)
                    items.emplace_back(extraUID(i), "Writer " + std::to_string(w));
                cf::Ref<CFArrayRef> value = listValue(items);
                CFPropertyListRef raw = value.get();
                // The list goes in as a CFPropertyListRef, passed by its address together with its
                // size.
                plugIn->setPropertyData(kAudioObjectPlugInObject, address(listSelector), 0, nullptr,
                                        sizeof raw, &raw);
                // A device may go away between listing and reading: that read fails, nothing else.
                for (AudioObjectID d : plugIn->devices()) {
                    CFStringRef name = nullptr;
                    UInt32 size = sizeof name;
                    if (plugIn->getPropertyData(d, address(kAudioObjectPropertyName), 0, nullptr, size, &size,
                                                &name) == noErr)
                        CFRelease(name);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    const auto items = readListProperty();
    ASSERT_FALSE(items.empty());
    // The devices match the list that won, name for name.
    for (const auto& [uid, name] : items)
        EXPECT_EQ(readString(device(uid), kAudioObjectPropertyName), name);
    // One device per list entry, plus the main device.
    EXPECT_EQ(plugIn->devices().size(), items.size() + 1);
}

} // namespace

// The virtual device client against the real driver bundle: the simulated host supplies the devices,
// and a thin server in front of it routes the HAL's plug-in calls ('bidp' and the plug-in object's
// properties) to the driver loaded by the plug-in host, with switches for the failures a user can meet
// (no driver, an older driver, a refused write, a list of another shape).
#include "VirtualDevices.h"

#include "CaptureError.h"

#include <AudioServerPlugIn/PlugInDevice.h>
#include <AudioServerPlugIn/PlugInHost.h>
#include <CoreAudio/AudioServer.h>
#include <host/Host.h>

#include <CoreFoundation/CFRef.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

namespace vd = audiocore::VirtualDevices;
using audiocore::CaptureError;
using audiocore::VirtualDevice;

namespace {

// The ID this server hands out when the driver's bundle ID is translated; every property call on
// it is rerouted to the loaded plug-in's own kAudioObjectPlugInObject.
constexpr AudioObjectID plugInObject = 0x7F000001;

// Wraps the simulated host's server. Calls on plugInObject go to the driver loaded in the plug-in
// host, the bundle-ID translation on the system object is answered here, and everything else
// passes to the inner server unchanged. The public fields are switches a test can flip between
// calls to the client.
class PlugInRoutingServer : public coreaudio::AudioServer {
public:
    PlugInRoutingServer(std::shared_ptr<coreaudio::AudioServer> inner, pluginhost::PlugInHost& plugIns)
        : inner_(std::move(inner))
        , plugIns_(plugIns) {}

    // Makes the plug-in object deny having the list property, as a driver without it would, while
    // the driver stays loaded.
    std::atomic<bool> hideList{false};
    // Every write to the plug-in object fails with kAudioHardwareIllegalOperationError without
    // reaching the driver.
    std::atomic<bool> refuseWrites{false};
    // Read before and after a client call to see how many writes it made; for example, renaming an
    // unknown UID leaves it unchanged.
    std::atomic<int> writes{0};
    // When set, reads of the list property return this object, retained once for the caller, who
    // then owns that reference.
    cf::Ref<CFPropertyListRef> listOverride;

    Boolean hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) override {
        // With no driver loaded, plugIn() is null and the object reports no property at all; the
        // && chain stops before the null is used.
        if (object == plugInObject)
            return plugIn() && !(hideList && address.mSelector == vd::listProperty) &&
                   plugIn()->hasProperty(kAudioObjectPlugInObject, address);
        return inner_->hasProperty(object, address);
    }
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                Boolean* outIsSettable) override {
        if (object == plugInObject)
            return plugIn()->isPropertySettable(kAudioObjectPlugInObject, address, outIsSettable);
        return inner_->isPropertySettable(object, address, outIsSettable);
    }
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32 qualifierSize, const void* qualifier, UInt32* outSize) override {
        if (object == plugInObject)
            return plugIn()->getPropertyDataSize(kAudioObjectPlugInObject, address, qualifierSize, qualifier,
                                                 outSize);
        return inner_->getPropertyDataSize(object, address, qualifierSize, qualifier, outSize);
    }
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             UInt32 qualifierSize, const void* qualifier, UInt32* ioSize,
                             void* outData) override {
        // Only the translate-bundle-ID query is intercepted on the system object. The qualifier
        // must be exactly one CFStringRef and the room must fit an AudioObjectID, or the call
        // fails with a size error before anything is written.
        if (object == kAudioObjectSystemObject &&
            address.mSelector == kAudioHardwarePropertyTranslateBundleIDToPlugIn) {
            if (qualifierSize != sizeof(CFStringRef) || !qualifier || !ioSize ||
                *ioSize < sizeof(AudioObjectID))
                return kAudioHardwareBadPropertySizeError;
            CFStringRef bundleID = *static_cast<const CFStringRef*>(qualifier);
            // Any other bundle ID, or the driver's own while no driver is loaded, yields object 0,
            // and the call still succeeds.
            const AudioObjectID found =
                plugIn() && cf::toString(bundleID) == std::string(vd::driverBundleID) ? plugInObject : 0;
            *static_cast<AudioObjectID*>(outData) = found;
            *ioSize = sizeof found;
            return kAudioHardwareNoError;
        }
        if (object == plugInObject) {
            // The override covers only the list selector; all other properties still come from the
            // driver.
            if (listOverride && address.mSelector == vd::listProperty) {
                *static_cast<CFPropertyListRef*>(outData) = CFRetain(listOverride.get());
                *ioSize = sizeof(CFPropertyListRef);
                return kAudioHardwareNoError;
            }
            // The plug-in takes the room as a separate value and writes the used size back through
            // ioSize, so *ioSize goes both ways.
            return plugIn()->getPropertyData(kAudioObjectPlugInObject, address, qualifierSize, qualifier,
                                             *ioSize, ioSize, outData);
        }
        return inner_->getPropertyData(object, address, qualifierSize, qualifier, ioSize, outData);
    }
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             UInt32 qualifierSize, const void* qualifier, UInt32 size,
                             const void* data) override {
        if (object == plugInObject) {
            // Counted before refuseWrites is looked at, so refused writes appear in the count too.
            ++writes;
            if (refuseWrites)
                return kAudioHardwareIllegalOperationError;
            return plugIn()->setPropertyData(kAudioObjectPlugInObject, address, qualifierSize, qualifier,
                                             size, data);
        }
        return inner_->setPropertyData(object, address, qualifierSize, qualifier, size, data);
    }
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) override {
        // Listeners and I/O procs go straight to the inner server, so notifications and device I/O
        // come from the simulated host.
        return inner_->addPropertyListener(object, address, queue, std::move(block));
    }
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) override {
        return inner_->removePropertyListener(object, address, queue, std::move(block));
    }
    OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                            AudioDeviceIOProcID* outID) override {
        return inner_->createIOProcID(device, proc, clientData, outID);
    }
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id) override {
        return inner_->destroyIOProcID(device, id);
    }
    OSStatus startDevice(AudioObjectID device, AudioDeviceIOProcID id) override {
        return inner_->startDevice(device, id);
    }
    OSStatus stopDevice(AudioObjectID device, AudioDeviceIOProcID id) override {
        return inner_->stopDevice(device, id);
    }

private:
    // Looked up on each call, so a driver loaded after the server was built is seen at once; null
    // while none is loaded.
    pluginhost::PlugIn* plugIn() const { return plugIns_.plugIn(std::string(vd::driverBundleID)); }

    // Shared, so the simulated host's server stays alive as long as this wrapper does.
    const std::shared_ptr<coreaudio::AudioServer> inner_;
    // Borrowed; TearDown releases the fixture's server pointer before it destroys the plug-in
    // host.
    pluginhost::PlugInHost& plugIns_;
};

// Each test gets a fresh temporary root with an empty plug-in folder, a started simulated host,
// and the routing server installed as the audio server; the driver is absent until installDriver
// copies it in.
class VirtualDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the folder name keep concurrent test runs sharing the temp
        // directory apart.
        root = std::filesystem::temp_directory_path() /
               ("tolvi-vd-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(pluginhost::PlugInHost::plugInFolder(root));
        plugIns = std::make_unique<pluginhost::PlugInHost>(root);
        hostServer = host::Host::start();
        server = std::make_shared<PlugInRoutingServer>(hostServer, *plugIns);
        coreaudio::installAudioServer(server);
    }
    void TearDown() override {
        // Stops the simulated host first, then drops the servers and the plug-in host; removal
        // uses the error_code overload, so a leftover file cannot throw out of TearDown.
        host::Host::stop();
        hostServer.reset();
        server.reset();
        plugIns.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    void installDriver() {
        // Copies the driver bundle from the path given at build time; load must then report
        // exactly one plug-in.
        std::filesystem::copy(TOLVI_BRIDGE_BUNDLE,
                              pluginhost::PlugInHost::plugInFolder(root) / "TolviAudioBridge.driver",
                              std::filesystem::copy_options::recursive);
        ASSERT_EQ(plugIns->load(), 1u);
    }

    // What the driver holds, read past the client.
    std::vector<std::string> driverDeviceNames() const {
        // Asks the plug-in for each device's name, in the order of its device list, bypassing the
        // client entirely.
        std::vector<std::string> names;
        auto* p = plugIns->plugIn(std::string(vd::driverBundleID));
        for (AudioObjectID d : p->devices()) {
            CFStringRef s = nullptr;
            UInt32 size = sizeof s;
            const AudioObjectPropertyAddress a{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0};
            EXPECT_EQ(p->getPropertyData(d, a, 0, nullptr, size, &size, &s), noErr);
            // cf::Ref takes ownership of the returned string; a name that cannot be converted
            // becomes an empty string.
            names.push_back(cf::toString(cf::Ref<CFStringRef>(s).get()).value_or(""));
        }
        return names;
    }

    // Returns the description of a CaptureError thrown by f, or the marker text when f returns
    // normally; any other exception escapes to the test.
    static std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const CaptureError& e) {
            return e.description();
        }
        return "<no error>";
    }

    std::filesystem::path root;
    std::unique_ptr<pluginhost::PlugInHost> plugIns;
    std::shared_ptr<host::Host> hostServer;
    std::shared_ptr<PlugInRoutingServer> server;
};

// Expected whenever create finds no list property, whether the driver is missing or too old.
const std::string newerDriver = "Creating virtual devices needs the newer TOLVI Audio Bridge driver. Run the "
                                "TOLVI Router installer again.";

TEST_F(VirtualDevicesTest, WithoutTheDriverReadsAreEmptyAndChangesFail) {
    // With no driver, reads come back empty and create fails; rename of an unknown UID returns
    // quietly while delete reports a failure, and the write count shows that nothing reached the
    // plug-in object.
    EXPECT_FALSE(vd::isSupported());
    EXPECT_TRUE(vd::list().empty());
    EXPECT_EQ(errorOf([] { vd::create("Call"); }), newerDriver);
    EXPECT_EQ(errorOf([] { vd::rename(std::string(vd::uidPrefix) + "x", "Call"); }), "<no error>");
    EXPECT_EQ(errorOf([] { vd::deleteDevice(std::string(vd::uidPrefix) + "x"); }),
              "The driver did not remove the device.");
    EXPECT_EQ(server->writes, 0);
}

TEST_F(VirtualDevicesTest, AnOlderDriverWithoutTheListIsUnsupported) {
    installDriver();
    // The driver is loaded but its list is hidden, so support is decided by the list property
    // rather than by the driver's presence.
    server->hideList = true;
    EXPECT_FALSE(vd::isSupported());
    EXPECT_TRUE(vd::list().empty());
    EXPECT_EQ(errorOf([] { vd::create("Call"); }), newerDriver);
}

TEST_F(VirtualDevicesTest, CreateCleansTheNameAndMakesALowerCaseUID) {
    installDriver();
    EXPECT_TRUE(vd::isSupported());
    const VirtualDevice made = vd::create("  Podcast\n");
    EXPECT_EQ(made.name, "Podcast");
    // 65 characters: the 29-character prefix plus 36 lower-case hex digits and hyphens, the first
    // hyphen after 8 digits.
    ASSERT_EQ(made.uid.size(), 65u);
    EXPECT_EQ(made.uid.substr(0, 29), vd::uidPrefix);
    for (char c : made.uid.substr(29))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << made.uid;
    EXPECT_EQ(made.uid[29 + 8], '-');
    EXPECT_EQ(vd::list(), std::vector<VirtualDevice>{made});
    // The driver lists its own bridge device first, then the new one under its cleaned name.
    EXPECT_EQ(driverDeviceNames(), (std::vector<std::string>{"TOLVI Audio Bridge", "Podcast"}));
}

TEST_F(VirtualDevicesTest, NamesAreCutByCharactersHereAndByBytesInTheDriver) {
    installDriver();
    // 70 ASCII letters are cut to 64 characters, which are also 64 bytes, so the client's and the
    // driver's limits agree here.
    EXPECT_EQ(vd::create(std::string(70, 'a')).name, std::string(64, 'a'));
    std::string accents;
    for (int i = 0; i < 64; ++i)
        accents += "\xC3\xA9"; // é, two bytes
    // 65 two-byte characters: the client cuts to 64 characters (128 bytes), and the driver then
    // keeps only the first 64 bytes, which are 32 whole characters.
    const VirtualDevice made = vd::create(accents + "\xC3\xA9");
    EXPECT_EQ(made.name, accents);
    EXPECT_EQ(vd::list().back().name, accents.substr(0, 64)); // 32 characters, 64 bytes
}

TEST_F(VirtualDevicesTest, EmptyNamesAreRefusedAndTheLimitComesFirst) {
    installDriver();
    // Each of these cleans to an empty name, so both create and rename refuse it, whatever the
    // UID.
    for (const char* name : {"", "   ", " \n\t\r\n ", "\x1B\xE2\x80\xAE"}) {
        EXPECT_EQ(errorOf([&] { vd::create(name); }), "Give the device a name.");
        EXPECT_EQ(errorOf([&] { vd::rename(std::string(vd::uidPrefix) + "x", name); }),
                  "Give the device a name.");
    }
    for (int i = 0; i < 16; ++i)
        vd::create("Device " + std::to_string(i));
    EXPECT_EQ(vd::list().size(), 16u);
    // After 16 devices the limit is checked before the name, so even an empty name gets the limit
    // message.
    EXPECT_EQ(errorOf([] { vd::create("Seventeen"); }), "You can have up to 16 virtual devices.");
    EXPECT_EQ(errorOf([] { vd::create(""); }), "You can have up to 16 virtual devices.");
}

TEST_F(VirtualDevicesTest, RenameKeepsUIDAndPositionAndIgnoresUnknownUIDs) {
    installDriver();
    const VirtualDevice a = vd::create("A"), b = vd::create("B"), c = vd::create("C");
    vd::rename(b.uid, "  Bee ");
    // The renamed device keeps its UID and its middle position, and its name is cleaned of the
    // surrounding spaces.
    EXPECT_EQ(vd::list(), (std::vector<VirtualDevice>{a, {b.uid, "Bee"}, c}));
    const int writes = server->writes;
    // A UID that is not in the list causes no write at all, and the list stays as it was.
    vd::rename(std::string(vd::uidPrefix) + "not-there", "Nobody");
    EXPECT_EQ(server->writes, writes);
    EXPECT_EQ(vd::list(), (std::vector<VirtualDevice>{a, {b.uid, "Bee"}, c}));
}

TEST_F(VirtualDevicesTest, DeleteWritesTheRestAlways) {
    installDriver();
    const VirtualDevice a = vd::create("A"), b = vd::create("B");
    const int writes = server->writes;
    // Delete writes the remaining list even when the UID is not found, so the count rises by one
    // while the list is unchanged.
    vd::deleteDevice(std::string(vd::uidPrefix) + "not-there");
    EXPECT_EQ(server->writes, writes + 1);
    EXPECT_EQ(vd::list(), (std::vector<VirtualDevice>{a, b}));
    vd::deleteDevice(a.uid);
    EXPECT_EQ(vd::list(), std::vector<VirtualDevice>{b});
    EXPECT_EQ(driverDeviceNames(), (std::vector<std::string>{"TOLVI Audio Bridge", "B"}));
}

TEST_F(VirtualDevicesTest, ADeviceMadeHereLoopsWhatIsPlayedIntoIt) {
    installDriver();
    const VirtualDevice made = vd::create("Call");
    auto* p = plugIns->plugIn(std::string(vd::driverBundleID));
    // Finds the driver's device whose UID matches the one create returned, by asking each device
    // for its UID.
    AudioObjectID id = 0;
    for (AudioObjectID d : p->devices()) {
        CFStringRef s = nullptr;
        UInt32 size = sizeof s;
        const AudioObjectPropertyAddress a{kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal, 0};
        ASSERT_EQ(p->getPropertyData(d, a, 0, nullptr, size, &size, &s), noErr);
        if (cf::toString(cf::Ref<CFStringRef>(s).get()) == made.uid)
            id = d;
    }
    ASSERT_NE(id, 0u);
    pluginhost::PlugInDevice device(*p, id);
    // Client 1 plays into the device and client 2 records from it; both start I/O before the cycle
    // runs.
    ASSERT_EQ(device.addClient(1, 100, "com.tolvi.router"), noErr);
    ASSERT_EQ(device.addClient(2, 200, "com.example.call"), noErr);
    ASSERT_EQ(device.startIO(1), noErr);
    ASSERT_EQ(device.startIO(2), noErr);
    std::vector<Float32> played(512 * 2), heard(512 * 2);
    // A ramp of distinct values across both channels, so any loss, reordering or scaling between
    // output and input shows in the comparison.
    for (size_t i = 0; i < played.size(); ++i)
        played[i] = static_cast<Float32>(i) / 2048.0f;
    const pluginhost::PlugInDevice::ClientOutput outputs[] = {{1, played.data()}};
    const pluginhost::PlugInDevice::ClientInput inputs[] = {{2, heard.data()}};
    pluginhost::PlugInDevice::Cycle cycle;
    cycle.frameCount = 512;
    cycle.outputs = outputs;
    cycle.outputCount = 1;
    cycle.inputs = inputs;
    cycle.inputCount = 1;
    // One 512-frame cycle: what client 1 writes comes back unchanged on client 2's input within
    // the same cycle.
    ASSERT_EQ(device.runIOCycle(cycle), noErr);
    EXPECT_EQ(heard, played);
}

TEST_F(VirtualDevicesTest, RefusedWritesBecomeTheSystemsTexts) {
    installDriver();
    const VirtualDevice a = vd::create("A");
    // With writes refused, each change reports its own message, and the list still holds only A
    // because nothing reached the driver.
    server->refuseWrites = true;
    EXPECT_EQ(errorOf([] { vd::create("B"); }), "The driver did not accept the new device.");
    EXPECT_EQ(errorOf([&] { vd::rename(a.uid, "Z"); }), "The driver did not accept the new name.");
    EXPECT_EQ(errorOf([&] { vd::deleteDevice(a.uid); }), "The driver did not remove the device.");
    EXPECT_EQ(vd::list(), std::vector<VirtualDevice>{a});
}

TEST_F(VirtualDevicesTest, ListsOfAnotherShapeReadAsEmpty) {
    installDriver();
    // Builds the values the override hands to the client; the CF type callbacks make the
    // dictionary and the array retain what they hold.
    auto dict = [](std::vector<std::pair<CFStringRef, CFTypeRef>> pairs) {
        cf::Ref<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        for (auto [k, v] : pairs)
            CFDictionarySetValue(d.get(), k, v);
        return d;
    };
    auto array = [](std::vector<CFTypeRef> items) {
        cf::Ref<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        for (CFTypeRef i : items)
            CFArrayAppendValue(a.get(), i);
        return cf::Ref<CFPropertyListRef>(a.release());
    };
    int five = 5;
    cf::Ref<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberIntType, &five));
    cf::Ref<CFStringRef> uid = cf::string(std::string(vd::uidPrefix) + "a"), name = cf::string("A");
    auto good = dict({{CFSTR("uid"), uid.get()}, {CFSTR("name"), name.get()}});
    auto noName = dict({{CFSTR("uid"), uid.get()}, {CFSTR("other"), name.get()}});
    auto numberValue =
        dict({{CFSTR("uid"), uid.get()}, {CFSTR("name"), name.get()}, {CFSTR("n"), number.get()}});

    // An entry without a name key is skipped, and the good entry is still read.
    server->listOverride = array({good.get(), noName.get()});
    EXPECT_EQ(vd::list(), (std::vector<VirtualDevice>{{std::string(vd::uidPrefix) + "a", "A"}}));
    // An extra key holding a number discards the whole list, not just that entry.
    server->listOverride = array({good.get(), numberValue.get()});
    EXPECT_TRUE(vd::list().empty());
    // A bare string where an entry should be also empties the whole list.
    server->listOverride = array({good.get(), name.get()});
    EXPECT_TRUE(vd::list().empty());
    // A single dictionary in place of an array reads as empty too.
    server->listOverride = cf::Ref<CFPropertyListRef>(good.release());
    EXPECT_TRUE(vd::list().empty());
}

TEST_F(VirtualDevicesTest, WaitForOutputLooksAtOnceAndGivesUpAfterTheTimeout) {
    // The built-in speakers already exist, so the first wait succeeds on its first look; a UID
    // that never appears returns empty only after the full 0.05 s.
    const auto found = vd::waitForOutput("BuiltInSpeakerDevice", 3.0);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "MacBook Pro Speakers");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(vd::waitForOutput(std::string(vd::uidPrefix) + "never", 0.05).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(VirtualDeviceNames, AreCleanedByUserPerceivedCharacters) {
    const std::string e = "e\xCC\x81"; // e + combining acute
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // man ZWJ woman ZWJ girl
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                    // DE
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";                  // thumbs up, medium skin
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";                           // heart + VS16
    const std::string han = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";                 // jamo H A N
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Most cases repeat one multi-code-point cluster 65 or more times and expect exactly 64
    // repeats, so a cut by bytes or by code points would split a cluster and fail.
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"spaces and line breaks at both ends", " \t\r\n Call \n\r\t", "Call"},
        {"inner white space stays", "My  Mic", "My  Mic"},
        {"non-breaking and ideographic spaces", "\xC2\xA0\xE3\x80\x80Mic\xE2\x80\xA8", "Mic"},
        {"plain letters", std::string(65, 'x'), std::string(64, 'x')},
        {"combining marks", times(e, 65), times(e, 64)},
        {"stacked combining marks", times("a\xCC\x81\xCC\xA3", 70), times("a\xCC\x81\xCC\xA3", 64)},
        {"emoji joined into one family", times(family, 66), times(family, 64)},
        {"flags of regional-indicator pairs", times(flag, 65), times(flag, 64)},
        {"an odd regional indicator", "a" + times(flag, 63) + flag, "a" + times(flag, 63)},
        {"skin-tone modifiers", times(thumbs, 65), times(thumbs, 64)},
        {"variation selectors", times(heart, 65), times(heart, 64)},
        {"Hangul jamo syllables", times(han, 65), times(han, 64)},
        {"precomposed Hangul with a trailing jamo", times("\xEA\xB0\x80\xE1\x86\xA8", 65),
         times("\xEA\xB0\x80\xE1\x86\xA8", 64)},
        {"Devanagari with a spacing vowel sign", times("\xE0\xA4\x95\xE0\xA4\xBF", 65),
         times("\xE0\xA4\x95\xE0\xA4\xBF", 64)},
        {"a line break or tab inside becomes a space, CR LF one", "Stream\r\nMix\tB\nC", "Stream Mix B C"},
        {"C0 and C1 controls and DEL",
         "\x01M\x1Bi\x7F\xC2\x80"
         "c\xC2\x9F",
         "Mic"},
        {"bidi embeddings and overrides",
         "\xE2\x80\xAE"
         "cim\xE2\x80\xAC Desk\xE2\x80\xAA",
         "cim Desk"},
        {"bidi isolates", "\xE2\x81\xA6Mic\xE2\x81\xA9\xE2\x81\xA7\xE2\x81\xA8", "Mic"},
        {"directional marks stay", "\xD7\x9E\xD7\x99\xD7\xA7\xE2\x80\x8F 2",
         "\xD7\x9E\xD7\x99\xD7\xA7\xE2\x80\x8F 2"},
        {"controls do not count as characters", times("a\x01", 70), std::string(64, 'a')},
        {"bytes that are not UTF-8", "Mic\xFF\xC3", "Mic\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong encoding", "A\xC0\xAF", "A\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"only white space", " \n ", ""},
        {"only controls and overrides", "\x01\xE2\x80\xAE\xE2\x81\xA6", ""},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's description, so one loop covers every case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vd::cleanName(c.in), c.out);
    }
}

// Both UID and name take part in equality and in the hash: the same UID with different names
// differs in both.
TEST(VirtualDeviceValue, EqualityAndHashUseBothFields) {
    const VirtualDevice a{"u", "A"}, b{"u", "B"};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (VirtualDevice{"u", "A"}));
    EXPECT_EQ(std::hash<VirtualDevice>{}(a), std::hash<VirtualDevice>{}(VirtualDevice{"u", "A"}));
    EXPECT_NE(std::hash<VirtualDevice>{}(a), std::hash<VirtualDevice>{}(b));
}

} // namespace

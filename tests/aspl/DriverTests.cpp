// The driver reference, initialisation, storage, the plug-in's device list and its notifications.
#include "KitFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace kittest;

namespace {

// Tests the kit's driver reference as a server calls it: the interfaces it answers, Initialize,
// the host-backed storage, adding and removing devices on the plug-in with the notifications that
// follow, device names and custom properties. CountingInit is a driver handler that counts
// OnInitialize calls. It also records whether the storage could read "key" from inside that call,
// which shows that the host is already usable when the handler runs. RenamableDevice overrides
// GetName behind a mutex, so a test can change the name the driver reports. Tests that need
// notifications or storage call Initialize with the FakeHost first.
class CountingInit : public aspl::DriverRequestHandler {
public:
    explicit CountingInit(std::shared_ptr<aspl::Storage> s)
        : storage(std::move(s)) {}
    OSStatus OnInitialize() override {
        ++calls;
        auto [value, ok] = storage->ReadCustom("key");
        readOk = ok;
        // ReadCustom hands back a value the caller owns, released here once its presence is
        // recorded.
        CFRelease(value);
        return noErr;
    }
    std::shared_ptr<aspl::Storage> storage;
    int calls = 0;
    bool readOk = false;
};

TEST(Driver, ReferenceAnswersOnlyItsInterfaces) {
    KitDriver kit;
    LPVOID out = nullptr;
    EXPECT_EQ(kit.table().QueryInterface(kit.ref(), CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID),
                                         &out),
              S_OK);
    // The driver interface query returns the reference itself.
    EXPECT_EQ(out, kit.ref());
    EXPECT_EQ(kit.table().QueryInterface(kit.ref(), CFUUIDGetUUIDBytes(IUnknownUUID), &out), S_OK);
    // A type UUID is not an interface of the reference, so the query fails and clears out.
    EXPECT_EQ(kit.table().QueryInterface(kit.ref(), CFUUIDGetUUIDBytes(kAudioServerPlugInTypeUUID), &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // FromReference maps the reference back to the Driver object behind it.
    EXPECT_EQ(aspl::Driver::FromReference(kit.ref()), kit.driver.get());
    AudioObjectID made = 0;
    // The driver does not support creating a device through its reference.
    EXPECT_EQ(kit.table().CreateDevice(kit.ref(), nullptr, nullptr, &made),
              kAudioHardwareUnsupportedOperationError);
}

TEST(Driver, InitializeMakesTheHostKnownAndCallsTheHandlerOnce) {
    KitDriver kit;
    // The value is stored before Initialize, so the handler can find it in host storage during the
    // call.
    kit.host.storage["key"] = cf::Ref<CFPropertyListRef>(cf::string("stored").release());
    auto handler = std::make_shared<CountingInit>(kit.driver->GetStorage());
    kit.driver->SetDriverHandler(handler);
    ASSERT_EQ(kit.table().Initialize(kit.ref(), kit.host.ref()), noErr);
    EXPECT_EQ(handler->calls, 1);
    EXPECT_TRUE(handler->readOk);
    // The context keeps the host that was given to Initialize.
    EXPECT_EQ(kit.context->GetHost(), kit.host.ref());
}

TEST(Storage, ReadsAndWritesThroughTheHostOnceKnown) {
    KitDriver kit;
    auto storage = kit.driver->GetStorage();
    // stderr is captured to check the log line written for a failed storage call.
    testing::internal::CaptureStderr();
    // Before Initialize there is no host, so both calls fail.
    EXPECT_FALSE(storage->WriteCustom("k", CFSTR("v")));
    EXPECT_FALSE(storage->ReadCustom("k").second);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[aspl] Storage::WriteCustom()"), std::string::npos) << log;

    kit.table().Initialize(kit.ref(), kit.host.ref());
    EXPECT_TRUE(storage->WriteCustom("k", CFSTR("v")));
    auto [value, ok] = storage->ReadCustom("k");
    // owned adopts the returned reference and releases it at the end of the test.
    cf::Ref<CFPropertyListRef> owned(value);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(CFEqual(value, CFSTR("v")));
    EXPECT_FALSE(storage->ReadCustom("absent").second);
    // From here the fake host rejects writes; deletes still go through.
    kit.host.failWrites = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage->WriteCustom("k", CFSTR("w")));
    // The failure log is captured only to keep it out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(storage->Delete("k"));
    EXPECT_FALSE(storage->ReadCustom("k").second);
}

TEST(Plugin, AddDeviceNotifiesOnlyOnceTheHostIsKnown) {
    KitDriver kit;
    // The fixture's own AddDevice ran before any host was known, so it produced no notification.
    EXPECT_TRUE(kit.host.changes().empty());
    kit.table().Initialize(kit.ref(), kit.host.ref());
    // A second device on the same context, added after the host is known.
    auto second = std::make_shared<aspl::Device>(kit.context, KitDriver::defaultParameters());
    kit.plugin->AddDevice(second);
    EXPECT_TRUE(kit.host.changed(kAudioObjectPlugInObject, kAudioObjectPropertyOwnedObjects));
    EXPECT_TRUE(kit.host.changed(kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList));
    EXPECT_EQ(kit.get<AudioObjectID>(second->GetID(), address(kAudioObjectPropertyOwner)),
              kAudioObjectPlugInObject);

    // A device that already has an owner is left as it is.
    kit.host.clearChanges();
    // The list still holds two devices, and no change is announced.
    kit.plugin->AddDevice(second);
    EXPECT_EQ(kit.plugin->GetDevices().size(), 2u);
    EXPECT_TRUE(kit.host.changes().empty());
}

TEST(Plugin, RemoveDeviceTakesItOutOfTheListAndItsIO) {
    KitDriver kit;
    kit.table().Initialize(kit.ref(), kit.host.ref());
    const AudioObjectID id = kit.device->GetID();
    kit.plugin->RemoveDevice(kit.device);
    EXPECT_TRUE(kit.host.changed(kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList));
    AudioObjectID list[4];
    // size goes in as the buffer's capacity and comes back as the bytes written, which is 0 for an
    // empty list.
    UInt32 size = sizeof list;
    const auto a = address(kAudioPlugInPropertyDeviceList);
    ASSERT_EQ(kit.table().GetPropertyData(kit.ref(), kAudioObjectPlugInObject, 0, &a, 0, nullptr, size, &size,
                                          list),
              noErr);
    EXPECT_EQ(size, 0u);
    Boolean will = false, inPlace = false;
    // The removed device's ID no longer resolves for I/O queries.
    EXPECT_EQ(kit.table().WillDoIOOperation(kit.ref(), id, 0, kAudioServerPlugInIOOperationWriteMix, &will,
                                            &inPlace),
              kAudioHardwareBadDeviceError);
    // Once nothing holds the device, its ID is gone too.
    kit.device.reset();
    // All three fixture pointers are released before the ID is checked.
    kit.output.reset();
    kit.input.reset();
    EXPECT_FALSE(kit.table().HasProperty(kit.ref(), id, 0, &a));
}

TEST(Plugin, ARemovedDeviceIsNeverDestroyedUnderARunningOperation) {
    KitDriver kit;
    const AudioObjectID id = kit.device->GetID();
    const AudioObjectID stream = kit.output->GetID();
    ASSERT_EQ(kit.table().StartIO(kit.ref(), id, 1), noErr);
    std::atomic<bool> removed{false};
    std::atomic<int> beforeRemoval{0};
    std::atomic<int> afterRemoval{0};
    // The I/O thread reads removed before each call. A call that saw true began after RemoveDevice
    // and must fail; a call that saw false may have raced the removal and is not checked.
    std::thread io([&] {
        std::vector<Float32> block(256 * 2, 0.5f);
        AudioServerPlugInIOCycleInfo info{};
        // Keeps operating until the device has been gone for a while; sanitizers catch any use after free.
        while (afterRemoval.load() < 1000) {
            const bool wasRemoved = removed.load();
            const OSStatus s =
                kit.table().DoIOOperation(kit.ref(), id, stream, 0, kAudioServerPlugInIOOperationProcessMix,
                                          256, &info, block.data(), nullptr);
            if (wasRemoved) {
                EXPECT_EQ(s, kAudioHardwareBadDeviceError);
                afterRemoval.fetch_add(1);
            } else {
                beforeRemoval.fetch_add(1);
            }
        }
    });
    // The device goes while operations run on it: once the I/O thread is well under way.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Wait for 100 operations, but give up after 10 s so that a stuck thread fails the test
    // instead of hanging it.
    while (beforeRemoval.load() < 100 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_GE(beforeRemoval.load(), 100) << "the I/O thread was operating on the device";
    kit.plugin->RemoveDevice(kit.device);
    kit.device.reset();
    kit.output.reset();
    kit.input.reset();
    // removed is set only after the device and every fixture pointer are gone.
    removed = true;
    io.join();
}

// The name is guarded by mutex because the test writes it while the driver may be reading it
// through GetName.
class RenamableDevice : public aspl::Device {
public:
    using aspl::Device::Device;
    std::string GetName() const override {
        std::lock_guard lock(mutex);
        return name;
    }
    mutable std::mutex mutex;
    std::string name = "Before";
};

TEST(Device, NameIsReadThroughGetNameOnEveryQuery) {
    KitDriver kit;
    auto device = std::make_shared<RenamableDevice>(kit.context, KitDriver::defaultParameters());
    kit.plugin->AddDevice(device);
    kit.table().Initialize(kit.ref(), kit.host.ref());
    auto name = [&] {
        // The property read hands back a string the caller owns; s releases it.
        cf::Ref<CFStringRef> s(kit.get<CFStringRef>(device->GetID(), address(kAudioObjectPropertyName)));
        return cf::toString(s.get()).value_or("");
    };
    EXPECT_EQ(name(), "Before");
    {
        std::lock_guard lock(device->mutex);
        // The new name holds non-ASCII bytes, so it must survive the conversion to a CFString and
        // back.
        device->name = "After \xC3\xA9";
    }
    // Assigning the field notifies no one; NotifyPropertiesChanged is what tells the host.
    device->NotifyPropertiesChanged({kAudioObjectPropertyName});
    EXPECT_EQ(name(), "After \xC3\xA9");
    EXPECT_TRUE(kit.host.changed(device->GetID(), kAudioObjectPropertyName));
}

TEST(Object, CustomPropertyGetterAndSetterSeeTheValue) {
    KitDriver kit;
    cf::Ref<CFPropertyListRef> stored;
    // The getter returns a +1 reference, or null when nothing is set. The setter retains what it
    // is given, because the caller keeps its own reference.
    kit.plugin->RegisterCustomProperty(
        'cust', [&] { return stored ? CFRetain(stored.get()) : nullptr; },
        [&](CFPropertyListRef v) { stored = cf::Ref<CFPropertyListRef>::retain(v); });
    const auto a = address('cust');
    CFPropertyListRef value = CFSTR("x");
    EXPECT_EQ(kit.set(kAudioObjectPlugInObject, a, value), noErr);
    cf::Ref<CFPropertyListRef> back(kit.get<CFPropertyListRef>(kAudioObjectPlugInObject, a));
    EXPECT_TRUE(CFEqual(back.get(), CFSTR("x")));
    // Too small a buffer for one reference.
    UInt32 size = 4;
    UInt32 small = 0;
    // A 4-byte buffer is smaller than a CFPropertyListRef on a 64-bit build, so the read is
    // refused by size.
    EXPECT_EQ(kit.table().GetPropertyData(kit.ref(), kAudioObjectPlugInObject, 0, &a, 0, nullptr, size, &size,
                                          &small),
              kAudioHardwareBadPropertySizeError);
}

} // namespace

/*
 * Exercises property listener blocks registered with AudioObjectAddPropertyListenerBlock against
 * the fixture's simulated hardware. Each test registers a counting block, then changes the
 * hardware through the host by unplugging, replugging, changing a rate or setting a volume. It
 * then drains the main dispatch queue and checks how many calls arrived and which selectors they
 * carried. Nothing is delivered until the test drains the main queue, so every check depends on
 * the order: register, change, drain, then assert.
 */
#include "HostFixture.h"

#include <thread>

using namespace hosttest;

namespace {

class Listeners : public HostTest {
protected:
    // Registers a listener that counts its calls and remembers the thread and selectors.
    AudioObjectPropertyListenerBlock counting(int& calls,
                                              std::vector<AudioObjectPropertySelector>* seen = nullptr) {
        // The lambda captures calls and the fixture by reference, so both must outlive every
        // delivery. seen may be null, and the loop guard then records nothing. n is the number of
        // addresses in a, and one selector is appended per address, so a single call can add
        // several entries.
        return coreaudio::makeListenerBlock(
            [&calls, seen, this](UInt32 n, const AudioObjectPropertyAddress* a) {
                ++calls;
                // Deliveries are expected only while the test body drains the main queue, on the
                // thread that built the fixture. A block run directly from the unplugging thread
                // would fail here.
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                for (UInt32 i = 0; seen && i < n; ++i)
                    seen->push_back(a[i].mSelector);
            });
    }
    // Captured when the fixture is constructed, on the same thread that later runs the test body
    // and drains the queue.
    std::thread::id mainThread = std::this_thread::get_id();
};

} // namespace

// Checks that a device-list listener fires once per drained change and stays silent once removed.
// A second removal of the same block is refused.
TEST_F(Listeners, DeviceListListenerFiresOnTheMainQueueAfterAnUnplugAndNeverAfterRemoval) {
    int calls = 0;
    const auto devices = address(kAudioHardwarePropertyDevices);
    auto block = counting(calls);
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &devices,
                                                  dispatch_get_main_queue(), block),
              noErr);

    // Unplugged from another thread: nothing runs until the main queue is serviced.
    std::thread([this] { host->hardware().unplug(headsetUID); }).join();
    // The join proves the unplug has finished, yet the count is still zero: the notification is
    // only queued on the main queue.
    EXPECT_EQ(calls, 0);
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 1);
    // One unplug takes the device list down to three entries.
    EXPECT_EQ(deviceList().size(), 3u);

    // A notification queued before the removal is dropped.
    host->hardware().replug(headsetUID);
    // The replug's notification is already queued when the block is removed. Neither it nor the
    // later unplug may reach the block, so the count stays at 1 and the host's listener table ends
    // empty.
    ASSERT_EQ(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &devices,
                                                     dispatch_get_main_queue(), block),
              noErr);
    host->hardware().unplug(interfaceUID);
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host->objects().listeners().count(), 0u);

    // Removing it again, or a block that was never registered, is refused.
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &devices,
                                                     dispatch_get_main_queue(), block),
              kAudioHardwareIllegalOperationError);
}

// The headset is the default input here, so unplugging it must notify both the default-input
// listener and the headset's alive listener exactly once, and must move the default to the mic.
TEST_F(Listeners, UnpluggingTheDefaultMovesTheDefaultAndTellsItsListeners) {
    int calls = 0;
    std::vector<AudioObjectPropertySelector> seen;
    const auto defaultInput = address(kAudioHardwarePropertyDefaultInputDevice);
    auto block = counting(calls, &seen);
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &defaultInput,
                                                  dispatch_get_main_queue(), block),
              noErr);
    // The old object ID is kept because it must still answer queries after the unplug. The
    // replugged headset gets a different ID.
    const AudioObjectID old = id(headsetUID);
    int aliveCalls = 0;
    auto aliveBlock = counting(aliveCalls);
    const auto alive = address(kAudioDevicePropertyDeviceIsAlive);
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(old, &alive, dispatch_get_main_queue(), aliveBlock), noErr);

    ASSERT_TRUE(host->hardware().unplug(headsetUID));
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(aliveCalls, 1);
    EXPECT_EQ(seen, std::vector<AudioObjectPropertySelector>{kAudioHardwarePropertyDefaultInputDevice});
    EXPECT_EQ(get<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice),
              id(micUID));
    // The old object still answers, as a dead device.
    EXPECT_EQ(get<UInt32>(old, kAudioDevicePropertyDeviceIsAlive), 0u);

    // Back again, as a new object; the default stays where the system moved it.
    ASSERT_TRUE(host->hardware().replug(headsetUID));
    EXPECT_NE(id(headsetUID), old);
    EXPECT_EQ(getString(id(headsetUID), kAudioDevicePropertyDeviceUID), headsetUID);
    EXPECT_EQ(deviceList().back(), id(headsetUID));
    // Replugging a device that is already present returns false.
    EXPECT_FALSE(host->hardware().replug(headsetUID));
    AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &defaultInput, dispatch_get_main_queue(),
                                           block);
    AudioObjectRemovePropertyListenerBlock(old, &alive, dispatch_get_main_queue(), aliveBlock);
}

// A listener with all three wildcards receives both a hardware-driven rate change and a volume set
// through the property API, in the order they were made.
TEST_F(Listeners, WildcardListenersHearEveryChangeOfTheirObject) {
    int calls = 0;
    std::vector<AudioObjectPropertySelector> seen;
    const auto any = address(kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                             kAudioObjectPropertyElementWildcard);
    auto block = counting(calls, &seen);
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(id(interfaceUID), &any, dispatch_get_main_queue(), block),
              noErr);
    host->hardware().setNominalRate(interfaceUID, 96000);
    const auto volume = address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 2);
    Float32 half = 0.5f;
    AudioObjectSetPropertyData(id(interfaceUID), &volume, 0, nullptr, sizeof half, &half);
    dispatch::drainMainQueue();
    EXPECT_EQ(seen, (std::vector<AudioObjectPropertySelector>{kAudioDevicePropertyNominalSampleRate,
                                                              kAudioDevicePropertyVolumeScalar}));
    // An ID with no object behind it is refused with kAudioHardwareBadObjectError.
    EXPECT_EQ(AudioObjectAddPropertyListenerBlock(4242, &any, dispatch_get_main_queue(), block),
              kAudioHardwareBadObjectError);
}

// The block is passed as a temporary, so the registration itself must keep it alive. The unplug's
// notification is still queued when the host is reset and stopped, and draining afterwards must
// not deliver it.
TEST_F(Listeners, StoppingTheHostDropsQueuedNotifications) {
    int calls = 0;
    const auto devices = address(kAudioHardwarePropertyDevices);
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &devices,
                                                  dispatch_get_main_queue(), counting(calls)),
              noErr);
    host->hardware().unplug(micUID);
    host.reset();
    host::Host::stop();
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 0);
}

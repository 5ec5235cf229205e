#include "DeviceWorld.h"

#include <AudioDeviceWatcher.h>

#include <thread>

using namespace audiocore;
using devicetest::HostTest;
using host::Faults;

namespace {

class AudioDeviceWatcherTest : public HostTest {
protected:
    std::shared_ptr<AudioDeviceWatcher> watch() {
        return AudioDeviceWatcher::make([this] {
            ++calls;
            onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        });
    }

    int calls = 0;
    bool onMainThread = true;
    const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(AudioDeviceWatcherTest, DeviceListAndDefaultInputChangesArriveOnTheMainQueue) {
    auto watcher = watch();
    EXPECT_EQ(host_->objects().listeners().count(), 2u);

    // Notifications come from another thread and wait for the main queue.
    std::thread([this] { host_->objects().setDefaultDevice(true, "studio-8"); }).join();
    EXPECT_EQ(calls, 0);
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 1);

    host_->hardware().unplug(
        "studio-8"); // the device list changes; the default input moves to the first input left
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 3);
    host_->hardware().replug("studio-8");
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(onMainThread);
}

TEST_F(AudioDeviceWatcherTest, OtherPropertiesAreNotWatched) {
    auto watcher = watch();
    host_->objects().setDefaultDevice(false, "studio-8");
    host_->hardware().setNominalRate("usb-headset", 44100);
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 0);
}

TEST_F(AudioDeviceWatcherTest, ReleasingRemovesBothListenersAndStopsCalls) {
    auto watcher = watch();
    host_->hardware().unplug("studio-8");
    watcher.reset(); // a notification is already queued
    EXPECT_EQ(host_->objects().listeners().count(), 0u);
    dispatch::drainMainQueue();
    host_->hardware().replug("studio-8");
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 0);
}

TEST_F(AudioDeviceWatcherTest, RegistrationDoesNotKeepTheWatcherAlive) {
    // The HAL refuses to remove the listeners, so the registration and its block outlive the watcher:
    // the block must find no watcher rather than call into a freed one.
    auto watcher = watch();
    std::weak_ptr<AudioDeviceWatcher> weak = watcher;
    host_->faults().failNext(Faults::Call::RemovePropertyListener, kAudioHardwareUnspecifiedError, {}, 2);
    watcher.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(host_->objects().listeners().count(), 2u);
    host_->hardware().unplug("studio-8");
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 0);
}

TEST_F(AudioDeviceWatcherTest, OnChangeMayReleaseTheWatcher) {
    std::shared_ptr<AudioDeviceWatcher> watcher;
    watcher = AudioDeviceWatcher::make([&] {
        ++calls;
        watcher.reset();
    });
    host_->objects().setDefaultDevice(true, "studio-8");
    host_->hardware().unplug("studio-8"); // three notifications: default input, device list, default input
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host_->objects().listeners().count(), 0u);
}

TEST_F(AudioDeviceWatcherTest, FailedRegistrationIsHarmless) {
    host_->faults().failNext(Faults::Call::AddPropertyListener, kAudioHardwareUnspecifiedError,
                             devicetest::match(kAudioHardwarePropertyDevices));
    auto watcher = watch();
    EXPECT_EQ(host_->objects().listeners().count(), 1u);
    host_->objects().setDefaultDevice(true, "studio-8");
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, 1);
    watcher.reset();
    EXPECT_EQ(host_->objects().listeners().count(), 0u);
}

} // namespace

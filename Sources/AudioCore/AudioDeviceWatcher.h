// Watches the HAL for changes of the device list and of the default input device and calls onChange
// on the main queue after each notification (one device change may bring several calls; nothing
// coalesces them).
//
// The HAL registration holds the watcher only weakly: once the last owner lets go, a notification
// that is still on its way finds no watcher and calls nothing. That is why watchers are made by make()
// and owned through std::shared_ptr.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <array>
#include <functional>
#include <memory>

namespace audiocore {

class AudioDeviceWatcher {
    struct Token {}; // keeps the constructor for make() alone while std::make_shared can still call it

public:
    // The properties of the system object that are watched: the device list and the default input.
    static constexpr std::array<AudioObjectPropertySelector, 2> selectors{
        kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultInputDevice};

    // Registers the listeners; releasing the watcher removes them.
    static std::shared_ptr<AudioDeviceWatcher> make(std::function<void()> onChange);

    AudioDeviceWatcher(Token, std::function<void()> onChange);
    ~AudioDeviceWatcher();
    AudioDeviceWatcher(const AudioDeviceWatcher&) = delete;
    AudioDeviceWatcher& operator=(const AudioDeviceWatcher&) = delete;

private:
    void registerListeners(const std::shared_ptr<AudioDeviceWatcher>& self);

    const std::function<void()> onChange_;
    // The block registered for every selector; removal needs this very block.
    AudioObjectPropertyListenerBlock listener_;
};

} // namespace audiocore

/*
 * Keeps the HAL's system object calling a shared onChange callback while a watcher lives. make()
 * builds the watcher and then registers one listener block for each watched selector on the main
 * queue. The block holds the watcher only weakly, so a notification that arrives after release
 * does nothing. The destructor removes that same stored block for the same selectors, which is why
 * it is kept in listener_.
 */
#include "AudioDeviceWatcher.h"

namespace audiocore {
namespace {

// Registration and removal both build their addresses here, so the global scope and main element
// always match between the two.
AudioObjectPropertyAddress watchedAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

} // namespace

std::shared_ptr<AudioDeviceWatcher> AudioDeviceWatcher::make(std::function<void()> onChange) {
    auto watcher = std::make_shared<AudioDeviceWatcher>(Token{}, std::move(onChange));
    // Registration runs after make_shared because the block must capture a weak_ptr to the
    // finished object, and the constructor has no shared_ptr to itself yet.
    watcher->registerListeners(watcher);
    return watcher;
}

AudioDeviceWatcher::AudioDeviceWatcher(Token, std::function<void()> onChange)
    : onChange_(std::move(onChange)) {}

void AudioDeviceWatcher::registerListeners(const std::shared_ptr<AudioDeviceWatcher>& self) {
    std::weak_ptr<AudioDeviceWatcher> weak = self;
    listener_ = coreaudio::makeListenerBlock([weak](UInt32, const AudioObjectPropertyAddress*) {
        // The strong reference lives only for this call, so onChange may release the watcher.
        if (auto self = weak.lock(); self && self->onChange_)
            self->onChange_();
    });
    for (AudioObjectPropertySelector selector : selectors) {
        const AudioObjectPropertyAddress address = watchedAddress(selector);
        // A failed registration only means fewer notifications; the lists are refreshed anyway.
        AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &address, dispatch_get_main_queue(),
                                            listener_);
    }
}

AudioDeviceWatcher::~AudioDeviceWatcher() {
    // Without a block nothing was registered, so there is nothing to remove.
    if (!listener_)
        return;
    for (AudioObjectPropertySelector selector : selectors) {
        const AudioObjectPropertyAddress address = watchedAddress(selector);
        // Removal passes the same block and queue that registration used; a different block would
        // not match the registration.
        AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &address, dispatch_get_main_queue(),
                                               listener_);
    }
}

} // namespace audiocore

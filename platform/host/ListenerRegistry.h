// The property listener blocks registered with the HAL, and their delivery on dispatch queues. A
// notification already queued when its block is removed (or the host shuts down) is dropped, so a
// block never runs after its removal returned.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

class ListenerRegistry {
public:
    ListenerRegistry() = default;
    ~ListenerRegistry() { shutdown(); }
    ListenerRegistry(const ListenerRegistry&) = delete;
    ListenerRegistry& operator=(const ListenerRegistry&) = delete;

    void add(AudioObjectID object, const AudioObjectPropertyAddress& address, dispatch_queue_t queue,
             AudioObjectPropertyListenerBlock block);
    // False when no such registration exists.
    bool remove(AudioObjectID object, const AudioObjectPropertyAddress& address, dispatch_queue_t queue,
                const AudioObjectPropertyListenerBlock& block);
    // Queues a call of every block registered for a matching address of `object` (wildcards match).
    void notify(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& changed);
    // Drops every registration; queued notifications are not delivered.
    void shutdown();
    std::size_t count() const;

private:
    struct Registration {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        dispatch_queue_t queue;
        AudioObjectPropertyListenerBlock block;
        std::shared_ptr<std::atomic<bool>> active;
    };

    mutable std::mutex mutex_;
    std::vector<Registration> registrations_;
};

} // namespace host

/*
 * Stores listener registrations under one mutex and turns property changes into dispatched block
 * calls. notify() collects, for each matching registration, the changed addresses it covers, then
 * queues one call per registration outside the lock. Each registration shares an atomic flag with
 * the calls queued for it. remove() and shutdown() clear that flag, so a call that runs later
 * skips the block.
 */
#include "ListenerRegistry.h"

namespace host {
namespace {

// Selector, scope and element each match when the registered one is its wildcard or equal. A
// registration for any selector in output scope on the main element matches an output change on
// the main element, but not an input one.
bool matches(const AudioObjectPropertyAddress& registered, const AudioObjectPropertyAddress& changed) {
    return (registered.mSelector == kAudioObjectPropertySelectorWildcard ||
            registered.mSelector == changed.mSelector) &&
           (registered.mScope == kAudioObjectPropertyScopeWildcard || registered.mScope == changed.mScope) &&
           (registered.mElement == kAudioObjectPropertyElementWildcard ||
            registered.mElement == changed.mElement);
}

// An exact comparison with no wildcard matching, so a wildcard registration is removed only by
// passing the same wildcard address.
bool sameAddress(const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b) {
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

} // namespace

void ListenerRegistry::add(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) {
    std::lock_guard lock(mutex_);
    registrations_.push_back(
        {object, address, queue, std::move(block), std::make_shared<std::atomic<bool>>(true)});
}

bool ListenerRegistry::remove(AudioObjectID object, const AudioObjectPropertyAddress& address,
                              dispatch_queue_t queue, const AudioObjectPropertyListenerBlock& block) {
    std::lock_guard lock(mutex_);
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        // Only the first registration equal in object, address, queue and block is removed, so one
        // added twice needs two removals.
        if (it->object == object && sameAddress(it->address, address) && it->queue == queue &&
            it->block == block) {
            // Clearing the shared flag before erasing stops calls already queued for this
            // registration from running its block.
            it->active->store(false);
            registrations_.erase(it);
            return true;
        }
    }
    return false;
}

void ListenerRegistry::notify(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& changed) {
    struct Delivery {
        dispatch_queue_t queue;
        AudioObjectPropertyListenerBlock block;
        std::shared_ptr<std::atomic<bool>> active;
        std::vector<AudioObjectPropertyAddress> addresses;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (r.object != object)
                continue;
            std::vector<AudioObjectPropertyAddress> hits;
            for (const auto& c : changed)
                if (matches(r.address, c))
                    hits.push_back(c);
            // A registration gets one call that carries all its matching addresses, and no call
            // when nothing matched.
            if (!hits.empty())
                deliveries.push_back({r.queue, r.block, r.active, std::move(hits)});
        }
    }
    // Queued outside the lock: a queue's wake-up hook may call back into the HAL.
    for (auto& d : deliveries) {
        // A registration without a queue is served on the main queue as well.
        dispatch_queue_t queue = d.queue ? d.queue : dispatch_get_main_queue();
        // The queued call holds its own block, flag and addresses, so it stays valid after the
        // registration is erased.
        dispatch_async(queue, [block = std::move(d.block), active = std::move(d.active),
                               addresses = std::move(d.addresses)] {
            // Checked when the call runs, not when it was queued, so a registration removed in
            // between is skipped.
            if (active->load())
                (*block)(static_cast<UInt32>(addresses.size()), addresses.data());
        });
    }
}

// Clears every flag so that calls already on their queues do nothing, then forgets all
// registrations.
void ListenerRegistry::shutdown() {
    std::lock_guard lock(mutex_);
    for (auto& r : registrations_)
        r.active->store(false);
    registrations_.clear();
}

std::size_t ListenerRegistry::count() const {
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

} // namespace host

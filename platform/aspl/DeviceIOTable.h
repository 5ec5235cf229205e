// Internal: how the driver finds a device on the real-time thread without taking a lock, and keeps it
// alive while an I/O operation uses it.
//
// A fixed table of slots. The I/O thread marks a slot used, checks that it still holds the device it
// asked for and unmarks it when done; removal clears the slot and then waits until no I/O thread uses
// it, so a device is never destroyed under a running operation.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <array>
#include <atomic>
#include <thread>

namespace aspl {

class Device;

class DeviceIOTable {
public:
    static constexpr size_t capacity = 256;

    class Slot {
        friend class DeviceIOTable;
        std::atomic<AudioObjectID> id{0};
        std::atomic<Device*> device{nullptr};
        std::atomic<UInt32> users{0};
    };

    // Non-real-time; calls of Insert and Remove are serialised by the caller. False when the table is full.
    bool Insert(AudioObjectID id, Device* device) {
        for (Slot& s : slots_) {
            AudioObjectID expected = 0;
            if (s.device.load() == nullptr && s.users.load() == 0 && s.id.load() == 0) {
                s.device.store(device);
                if (s.id.compare_exchange_strong(expected, id))
                    return true;
            }
        }
        return false;
    }

    // Non-real-time: waits until no I/O operation uses the device any more.
    void Remove(AudioObjectID id) {
        for (Slot& s : slots_) {
            if (s.id.load() != id)
                continue;
            s.id.store(0);
            while (s.users.load() != 0)
                std::this_thread::yield();
            s.device.store(nullptr);
        }
    }

    // Real-time. Returns the slot in use (pass it to Release) and the device, or null.
    Device* Acquire(AudioObjectID id, Slot*& outSlot) TOLVI_NONBLOCKING {
        // Sequentially consistent on purpose: the user count and the id are checked in opposite order
        // by Remove, and both sides must see each other's store.
        for (Slot& s : slots_) {
            if (s.id.load() != id)
                continue;
            s.users.fetch_add(1);
            if (s.id.load() == id) {
                outSlot = &s;
                return s.device.load();
            }
            s.users.fetch_sub(1);
        }
        outSlot = nullptr;
        return nullptr;
    }

    void Release(Slot* slot) TOLVI_NONBLOCKING {
        if (slot)
            slot->users.fetch_sub(1);
    }

private:
    std::array<Slot, capacity> slots_;
};

} // namespace aspl

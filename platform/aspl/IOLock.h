// The lock that serialises a device's start, stop and I/O operations.
//
// The server's I/O thread only ever tries it (tryLock never waits, allocates or calls the system); the
// other threads wait for it. A busy lock on the I/O thread means a start or stop is in progress, and
// that one operation is skipped for the cycle.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <atomic>
#include <thread>

namespace aspl {

class IOLock {
public:
    // Non-real-time threads only.
    void lock() noexcept {
        while (locked_.exchange(true, std::memory_order_acquire))
            while (locked_.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    bool tryLock() noexcept TOLVI_NONBLOCKING {
        // acquire: what the previous holder wrote (ring, client list) is visible to us.
        return !locked_.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept TOLVI_NONBLOCKING {
        // release: our writes are visible to the next holder.
        locked_.store(false, std::memory_order_release);
    }

private:
    std::atomic<bool> locked_{false};
};

} // namespace aspl

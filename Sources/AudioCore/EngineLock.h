// The engine's lock: a mutex whose holder can hand it over to whoever is waiting for it and then take
// it back. The mixer thread holds the lock through long passes; handing it over between blocks bounds
// how long an operation of the main thread waits to about one block, however slow the whole pass is.
// A plain mutex cannot do that by unlocking and locking again: its owner takes it back before a
// waiting thread has even woken up.
#pragma once

#include <condition_variable>
#include <mutex>

namespace audiocore {

class EngineLock {
public:
    void lock();
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

    // With the lock held: when some thread waits for it, lets every such thread through first, then
    // takes the lock back. Nothing when no one waits.
    void yieldToWaiters();

private:
    std::mutex mutex_;
    std::mutex waitingLock_; // guards waiting_
    std::condition_variable waitingChanged_;
    int waiting_ = 0; // threads inside lock() that did not get the mutex at once
};

} // namespace audiocore

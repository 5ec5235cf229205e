#include "EngineLock.h"

namespace audiocore {

void EngineLock::lock() {
    if (mutex_.try_lock()) {
        return;
    }
    {
        std::scoped_lock count(waitingLock_);
        ++waiting_;
    }
    mutex_.lock();
    {
        std::scoped_lock count(waitingLock_);
        --waiting_;
    }
    waitingChanged_.notify_all();
}

void EngineLock::yieldToWaiters() {
    std::unique_lock count(waitingLock_);
    if (waiting_ == 0) {
        return;
    }
    mutex_.unlock();
    // Each waiter takes the mutex and says so before the holder competes for it again.
    waitingChanged_.wait(count, [this] { return waiting_ == 0; });
    count.unlock();
    mutex_.lock();
}

} // namespace audiocore

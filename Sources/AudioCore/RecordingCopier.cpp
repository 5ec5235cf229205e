/*
 * Runs queued FileCopy jobs one at a time, in order, on a worker thread that add() starts when
 * none is working. work() drains the deque, then clears working_ and wakes finish(); the thread
 * that ran out is joined later by the next add() or by finish().
 */
#include "RecordingCopier.h"

#include <pthread.h>

#include <utility>

namespace audiocore {

RecordingCopier::RecordingCopier(std::function<void(const std::string&)> failed)
    : failed_(std::move(failed)) {}

RecordingCopier::~RecordingCopier() {
    finish();
}

void RecordingCopier::add(FileCopy copy) {
    std::thread finished;
    {
        std::scoped_lock guard(lock_);
        copies_.push_back(std::move(copy));
        if (working_) {
            return;
        }
        working_ = true;
        finished = std::move(thread_); // one that has run out of copies, or none
        thread_ = std::thread([this] { work(); });
        pthread_setname_np(thread_.native_handle(), "TOLVI copy");
    }
    // Joined after the lock is released, because the old thread must still take lock_ to return
    // from work().
    if (finished.joinable()) {
        finished.join();
    }
}

void RecordingCopier::finish() {
    std::thread finished;
    {
        std::unique_lock guard(lock_);
        idle_.wait(guard, [this] { return !working_; });
        finished = std::move(thread_);
    }
    if (finished.joinable()) {
        finished.join();
    }
}

void RecordingCopier::work() {
    std::unique_lock guard(lock_);
    while (!copies_.empty()) {
        FileCopy copy = std::move(copies_.front());
        copies_.pop_front();
        // Unlocked during the copy and the failure callback, so add() can queue more without
        // waiting.
        guard.unlock();
        if (const auto error = copy.run()) {
            failed_(*error);
        }
        guard.lock();
    }
    // Cleared under the lock only once the deque is seen empty, so a later add() knows to start a
    // new thread.
    working_ = false;
    idle_.notify_all();
}

} // namespace audiocore

/*
 * Holds queued faults under a mutex. take() scans them in queue order for the first whose call,
 * and whose selector and object if given, match the call; it either spends one of that fault's
 * skips or returns its status and spends one of its times.
 */
#include "Faults.h"

namespace host {

void Faults::failNext(Call call, OSStatus status, Match match, unsigned times, unsigned skip) {
    // Zero times queues nothing.
    if (times == 0)
        return;
    std::lock_guard lock(mutex_);
    faults_.push_back({call, status, match, times, skip});
}

std::optional<OSStatus> Faults::take(Call call, UInt32 object, UInt32 selector) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->call != call || (it->match.selector && *it->match.selector != selector) ||
            (it->match.object && *it->match.object != object))
            continue;
        // A match that spends a skip moves on, so a later queued fault may still fire on this same
        // call.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        const OSStatus status = it->status;
        // A fault is erased once its times run out; the function returns at once, so the erased
        // iterator is not used again.
        if (--it->times == 0)
            faults_.erase(it);
        return status;
    }
    return std::nullopt;
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::size_t Faults::pending() const {
    std::lock_guard lock(mutex_);
    return faults_.size();
}

} // namespace host

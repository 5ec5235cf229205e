// The dispatch calls the system uses: the main queue, work queued on it now or after a delay. The queue
// runs only when whatever owns the main loop services it: tests pump it with drainMainQueue() or
// runMainQueueUntil(), an event loop installs a wake-up hook and drains when woken.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

struct dispatch_queue_s;
typedef dispatch_queue_s* dispatch_queue_t;

// Nanoseconds of the uptime clock (host times count ticks of the same clock), or one of the two markers.
typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)

typedef std::function<void()> dispatch_block_t;

dispatch_queue_t dispatch_get_main_queue();

// `when` moved by `delta` nanoseconds; DISPATCH_TIME_NOW stands for the current uptime.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

// Queues `block` on `queue` to run as soon as the queue is serviced. Thread-safe.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

// Queues `block` to run once the uptime clock has reached `when`. Thread-safe.
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);

namespace dispatch {

using Clock = uint64_t (*)();

// Runs the work that is due now, in the order it was queued (delayed work by deadline), on the calling
// thread. Work queued while it runs waits for the next call. Returns the number of blocks run.
std::size_t drainMainQueue();

// Services the main queue on the calling thread until `done` returns true (checked after every drain
// and at least every millisecond) or `timeout` of real time has passed. Returns whether `done` became true.
bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout);

// Called (on the queuing thread, without any lock held) whenever work is queued on the main queue, so
// an event loop can wake up and drain. Null removes the hook.
void setMainQueueWakeup(std::function<void()> wakeup);

// The earliest deadline of queued delayed work, for an event loop's timer; absent when none is queued.
std::optional<dispatch_time_t> nextMainQueueDeadline();

// Number of blocks waiting, immediate and delayed.
std::size_t pendingMainQueueWork();

// Forgets all queued work without running it (test isolation).
void resetMainQueue();

// The clock that dispatch_time() and deadlines read; null restores the system's monotonic clock. The
// simulated host installs its virtual clock here and in the audio uptime clock together.
void installClock(Clock clock);

// The current time of the installed clock.
dispatch_time_t now();

} // namespace dispatch

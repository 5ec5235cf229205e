#include <Dispatch/Dispatch.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <vector>

struct dispatch_queue_s {
    int unused = 0;
};

namespace {

uint64_t systemUptime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::atomic<dispatch::Clock> installedClock{nullptr};

struct Delayed {
    dispatch_time_t deadline;
    uint64_t order; // keeps blocks with equal deadlines in the order they were queued
    dispatch_block_t block;
};

// The main queue's state. Blocks run outside the lock, so a block may queue more work.
struct MainQueue {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<dispatch_block_t> immediate;
    std::vector<Delayed> delayed; // unsorted; the queue is small
    uint64_t nextOrder = 0;
    uint64_t generation = 0; // bumped on every queuing, so a waiting pump sees new work
    std::function<void()> wakeup;
};

MainQueue& mainQueue() {
    static MainQueue* queue = new MainQueue; // never destroyed: blocks may be queued during exit
    return *queue;
}

dispatch_queue_s mainQueueObject;

void notifyQueued(MainQueue& q) {
    std::function<void()> wakeup;
    {
        std::lock_guard lock(q.mutex);
        wakeup = q.wakeup;
    }
    q.queued.notify_all();
    if (wakeup)
        wakeup();
}

// Takes the work that is due now: the immediate blocks, then due delayed blocks by deadline.
std::vector<dispatch_block_t> takeDue(MainQueue& q) {
    std::vector<dispatch_block_t> due;
    const dispatch_time_t t = dispatch::now();
    std::lock_guard lock(q.mutex);
    due.reserve(q.immediate.size());
    for (auto& block : q.immediate)
        due.push_back(std::move(block));
    q.immediate.clear();
    std::vector<Delayed> ready;
    std::vector<Delayed> waiting;
    for (auto& d : q.delayed)
        (d.deadline <= t ? ready : waiting).push_back(std::move(d));
    q.delayed = std::move(waiting);
    std::sort(ready.begin(), ready.end(), [](const Delayed& a, const Delayed& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    for (auto& d : ready)
        due.push_back(std::move(d.block));
    return due;
}

} // namespace

dispatch_queue_t dispatch_get_main_queue() {
    return &mainQueueObject;
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER)
        return DISPATCH_TIME_FOREVER;
    const dispatch_time_t base = when == DISPATCH_TIME_NOW ? dispatch::now() : when;
    if (delta < 0)
        return base > static_cast<uint64_t>(-delta) ? base - static_cast<uint64_t>(-delta) : 1;
    const uint64_t forward = static_cast<uint64_t>(delta);
    return base > DISPATCH_TIME_FOREVER - 1 - forward ? DISPATCH_TIME_FOREVER - 1 : base + forward;
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
    if (queue == nullptr || !block)
        return;
    MainQueue& q = mainQueue();
    {
        std::lock_guard lock(q.mutex);
        q.immediate.push_back(std::move(block));
        ++q.generation;
    }
    notifyQueued(q);
}

void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block) {
    if (queue == nullptr || !block || when == DISPATCH_TIME_FOREVER)
        return;
    if (when == DISPATCH_TIME_NOW)
        when = dispatch::now();
    MainQueue& q = mainQueue();
    {
        std::lock_guard lock(q.mutex);
        q.delayed.push_back({when, q.nextOrder++, std::move(block)});
        ++q.generation;
    }
    notifyQueued(q);
}

namespace dispatch {

std::size_t drainMainQueue() {
    std::vector<dispatch_block_t> due = takeDue(mainQueue());
    for (auto& block : due)
        block();
    return due.size();
}

bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout) {
    MainQueue& q = mainQueue();
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drainMainQueue();
        if (done())
            return true;
        const auto realNow = std::chrono::steady_clock::now();
        if (realNow >= giveUp)
            return false;
        std::unique_lock lock(q.mutex);
        if (!q.immediate.empty())
            continue;
        // `done` may depend on other threads, and deadlines are on the uptime clock, which may be
        // virtual: both are polled at a short interval besides waking up for new work.
        const auto wakeAt = std::min(giveUp, realNow + std::chrono::milliseconds(1));
        const uint64_t seen = q.generation;
        q.queued.wait_until(lock, wakeAt, [&] { return q.generation != seen; });
    }
}

void setMainQueueWakeup(std::function<void()> wakeup) {
    MainQueue& q = mainQueue();
    std::lock_guard lock(q.mutex);
    q.wakeup = std::move(wakeup);
}

std::optional<dispatch_time_t> nextMainQueueDeadline() {
    MainQueue& q = mainQueue();
    std::lock_guard lock(q.mutex);
    if (q.delayed.empty())
        return std::nullopt;
    return std::min_element(q.delayed.begin(), q.delayed.end(),
                            [](const Delayed& a, const Delayed& b) { return a.deadline < b.deadline; })
        ->deadline;
}

std::size_t pendingMainQueueWork() {
    MainQueue& q = mainQueue();
    std::lock_guard lock(q.mutex);
    return q.immediate.size() + q.delayed.size();
}

void resetMainQueue() {
    MainQueue& q = mainQueue();
    std::deque<dispatch_block_t> immediate;
    std::vector<Delayed> delayed;
    {
        std::lock_guard lock(q.mutex);
        immediate.swap(q.immediate);
        delayed.swap(q.delayed);
    }
    // Destroyed outside the lock: a block's captures may queue work from their destructors.
}

void installClock(Clock clock) {
    installedClock.store(clock, std::memory_order_relaxed);
}

dispatch_time_t now() {
    const Clock clock = installedClock.load(std::memory_order_relaxed);
    const uint64_t t = clock ? clock() : systemUptime();
    return t == DISPATCH_TIME_NOW ? 1 : t; // 0 would read as "now"
}

} // namespace dispatch

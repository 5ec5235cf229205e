/*
 * Keeps a list of the running devices, keyed by address and held only weakly, and one thread that
 * loops over them. On each pass it collects the live devices under mutex_, runs every due cycle
 * through runDue without the lock, then sleeps on wake_ until the earliest deadline plus its
 * allowed lateness, or until start, stop or poke set changed_. A pass that finds no device sets
 * ending_ and returns. start or stop then join that thread outside the lock, and start creates a
 * fresh thread whenever none is joinable.
 */
#include "IOCycleRunner.h"

#include "IODevice.h"
#include "VirtualClock.h"

#include <CoreAudio/HostTime.h>
#include <mach/UptimeClock.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace host {
namespace {

// Wake-up time for when no running device has a next cycle: the thread then waits only for
// changed_.
constexpr uint64_t never = std::numeric_limits<uint64_t>::max();
// The most a cycle may run after its host time, however long its device's buffer is.
constexpr uint64_t maxLatenessNanos = 4'000'000;

} // namespace

IOCycleRunner& IOCycleRunner::shared() {
    static IOCycleRunner* const runner = new IOCycleRunner;
    return *runner;
}

void IOCycleRunner::start(const std::shared_ptr<IODevice>& device) {
    if (VirtualClock::isActive())
        return;
    // Receives a thread that has already decided to exit; it is joined only after the lock is
    // released and a new thread has been made.
    std::thread ended;
    {
        std::lock_guard lock(mutex_);
        if (std::none_of(devices_.begin(), devices_.end(),
                         [&](const Entry& e) { return e.key == device.get(); }))
            devices_.push_back(Entry{device.get(), device});
        changed_ = true;
        if (ending_) {
            ended = std::move(thread_); // past its last cycle: it only returns
            ending_ = false;
        }
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    if (ended.joinable())
        ended.join();
}

void IOCycleRunner::stop(const IODevice& device) {
    std::unique_lock lock(mutex_);
    // A device that runs again by now (started from another thread in between) keeps its cycles.
    if (!device.isRunning())
        std::erase_if(devices_, [&](const Entry& e) { return e.key == &device; });
    changed_ = true;
    wake_.notify_all();
    // On the runner thread, joining would mean waiting for its own exit.
    if (!onRunnerThread())
        joinIfIdle(lock);
}

void IOCycleRunner::poke() {
    {
        std::lock_guard lock(mutex_);
        changed_ = true;
    }
    wake_.notify_all();
}

void IOCycleRunner::joinIfIdle(std::unique_lock<std::mutex>& lock) {
    if (!devices_.empty() || !thread_.joinable())
        return;
    // Wakes when the thread ends, when start added a device and cleared ending_ (the thread
    // stays), or when another caller already took and joined it.
    ended_.wait(lock, [this] { return ending_ || !devices_.empty() || !thread_.joinable(); });
    if (!ending_)
        return;
    std::thread ended = std::move(thread_);
    ending_ = false;
    lock.unlock();
    ended.join();
}

uint64_t IOCycleRunner::allowedLateness(const IODevice& device) {
    // For example, a 512-frame buffer at 48 kHz lasts about 10.7 ms, so its cycles may run about
    // 2.7 ms late; a 4096-frame buffer would allow about 21 ms but is capped at 4 ms.
    const auto cap =
        static_cast<uint64_t>(static_cast<double>(maxLatenessNanos) * 1e-9 * AudioGetHostClockFrequency());
    return std::min(device.cycleTicks() / 4, cap);
}

void IOCycleRunner::collect(std::vector<std::shared_ptr<IODevice>>& devices) {
    std::erase_if(devices_, [&](const Entry& e) {
        std::shared_ptr<IODevice> device = e.device.lock();
        if (!device)
            return true;
        const bool stopped = !device->isRunning();
        devices.push_back(std::move(device)); // released outside the lock, as it may be the last owner
        return stopped;
    });
}

uint64_t IOCycleRunner::runDue(const std::vector<std::shared_ptr<IODevice>>& devices, uint64_t now) {
    for (;;) {
        IODevice* next = nullptr;
        uint64_t at = never;
        for (const auto& d : devices) {
            if (!d->isRunning())
                continue;
            const uint64_t t = d->nextCycleHostTime();
            // Strict < keeps the first device in list order on equal deadlines. The outer loop
            // repeats, so a device several buffers behind runs all of them in this pass.
            if (t <= now && t < at) {
                at = t;
                next = d.get();
            }
        }
        if (next == nullptr || !next->runCycle(now))
            break;
    }
    uint64_t wakeAt = never;
    for (const auto& d : devices)
        if (d->isRunning())
            wakeAt = std::min(wakeAt, d->nextCycleHostTime() + allowedLateness(*d));
    return wakeAt;
}

void IOCycleRunner::run() {
    threadID_.store(std::this_thread::get_id());
    std::vector<std::shared_ptr<IODevice>> devices;
    std::unique_lock lock(mutex_);
    for (;;) {
        collect(devices);
        const bool idle = devices_.empty();
        changed_ = false;
        // Cycles run without mutex_, because procedures inside them may start or stop devices, and
        // those calls lock it.
        lock.unlock();
        const uint64_t wakeAt = idle ? never : runDue(devices, AudioGetCurrentHostTime());
        // Released outside the lock because a last owner's destructor halts its device, and that
        // calls stop, which locks mutex_.
        devices.clear();
        lock.lock();
        // Exits only when the list was empty both before and after the unlocked pass; a device
        // added in between keeps the thread.
        if (idle && devices_.empty())
            break;
        // A change made during the pass may have moved a deadline earlier, so the loop collects
        // again without sleeping.
        if (changed_)
            continue;
        if (wakeAt == never) {
            wake_.wait(lock, [this] { return changed_; });
        } else {
            // The uptime clock is CLOCK_MONOTONIC, which is what steady_clock reads on this platform; the
            // deadline is in host ticks.
            const std::chrono::steady_clock::time_point at{
                std::chrono::nanoseconds(machtime::ticksToNanosUp(wakeAt))};
            wake_.wait_until(lock, at, [this] { return changed_; });
        }
    }
    threadID_.store(std::thread::id{});
    ending_ = true;
    ended_.notify_all();
}

} // namespace host

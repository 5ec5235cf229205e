#include "IOCycleRunner.h"

#include "IODevice.h"
#include "VirtualClock.h"

#include <CoreAudio/HostTime.h>
#include <mach/UptimeClock.h>

#include <chrono>

namespace host {

IOCycleRunner::~IOCycleRunner() {
    stop();
}

void IOCycleRunner::start() {
    if (onRunnerThread()) {
        // A procedure stopped the device and started it again within one cycle: keep the thread.
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        return;
    }
    if (thread_.joinable()) {
        requestStop();
        thread_.join();
    }
    if (VirtualClock::isActive() || thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        poked_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void IOCycleRunner::stop() {
    requestStop();
    if (thread_.joinable() && !onRunnerThread())
        thread_.join();
}

void IOCycleRunner::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void IOCycleRunner::poke() {
    {
        std::lock_guard lock(mutex_);
        poked_ = true;
    }
    wake_.notify_all();
}

void IOCycleRunner::run() {
    threadID_.store(std::this_thread::get_id());
    for (;;) {
        const uint64_t deadline = device_.nextCycleHostTime();
        {
            // The uptime clock is CLOCK_MONOTONIC, which is what steady_clock reads on this platform; the
            // deadline is in host ticks.
            const std::chrono::steady_clock::time_point at{
                std::chrono::nanoseconds(machtime::ticksToNanosUp(deadline))};
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, at, [this] { return stopRequested_ || poked_; });
            if (stopRequested_)
                break;
            if (poked_) {
                poked_ = false;
                continue;
            }
        }
        if (AudioGetCurrentHostTime() < deadline)
            continue;
        device_.runCycle();
    }
    threadID_.store(std::thread::id{});
}

} // namespace host

/*
 * Keeps the simulated time in a process-wide atomic and gives its reader to both the uptime clock
 * and dispatch, so both see the same value while the clock is active.
 */
#include "VirtualClock.h"

#include <Dispatch/Dispatch.h>
#include <mach/UptimeClock.h>

#include <atomic>

namespace host {
namespace {

std::atomic<uint64_t> virtualNow{0};
std::atomic<bool> active{false};

uint64_t readVirtual() {
    return virtualNow.load(std::memory_order_acquire);
}

} // namespace

void VirtualClock::activate(uint64_t startNanos) {
    virtualNow.store(startNanos, std::memory_order_release);
    active.store(true, std::memory_order_release);
    machtime::installUptimeClock(&readVirtual);
    dispatch::installClock(&readVirtual);
}

void VirtualClock::deactivate() {
    machtime::installUptimeClock(nullptr);
    dispatch::installClock(nullptr);
    active.store(false, std::memory_order_release);
}

bool VirtualClock::isActive() {
    return active.load(std::memory_order_acquire);
}

uint64_t VirtualClock::now() {
    return readVirtual();
}

void VirtualClock::advanceTo(uint64_t nanos) {
    uint64_t current = virtualNow.load(std::memory_order_relaxed);
    // A failed exchange reloads current; the loop ends once current is at or past nanos, so
    // concurrent advances keep the largest value.
    while (current < nanos && !virtualNow.compare_exchange_weak(current, nanos, std::memory_order_acq_rel)) {
    }
}

} // namespace host

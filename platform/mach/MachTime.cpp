#include "UptimeClock.h"

#include <atomic>
#include <ctime>

namespace {

__extension__ typedef unsigned __int128 Wide;

// One word holds both halves of the timebase, so that a reader never sees a torn pair.
uint64_t pack(mach_timebase_info_data_t t) {
    return (uint64_t{t.numer} << 32) | t.denom;
}

std::atomic<machtime::UptimeClock> installedClock{nullptr};
std::atomic<uint64_t> packedTimebase{pack(machtime::defaultTimebase)};

#if defined(__clang__)
#pragma clang diagnostic push
// clock_gettime on CLOCK_MONOTONIC is answered from the vDSO without entering the kernel, and every clock
// that may be installed only reads an atomic.
#pragma clang diagnostic ignored "-Wfunction-effects"
#endif
uint64_t systemUptime() MACH_TIME_NONBLOCKING {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t readInstalled() MACH_TIME_NONBLOCKING {
    // Relaxed is enough: the pointer is the only shared state, and every clock it names is thread-safe.
    const machtime::UptimeClock clock = installedClock.load(std::memory_order_relaxed);
    return clock ? clock() : systemUptime();
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace

extern "C" uint64_t mach_absolute_time(void) MACH_TIME_NONBLOCKING {
    return machtime::nanosToTicks(readInstalled());
}

extern "C" kern_return_t mach_timebase_info(mach_timebase_info_t info) MACH_TIME_NONBLOCKING {
    if (info == nullptr)
        return KERN_INVALID_ARGUMENT;
    *info = machtime::timebase();
    return KERN_SUCCESS;
}

namespace machtime {

void installUptimeClock(UptimeClock clock) {
    installedClock.store(clock, std::memory_order_relaxed);
}

uint64_t uptimeNanos() MACH_TIME_NONBLOCKING {
    return readInstalled();
}

bool setTimebase(uint32_t numer, uint32_t denom) {
    constexpr uint32_t limit = 1'000'000;
    if (numer == 0 || denom == 0 || numer > limit || denom > limit)
        return false;
    packedTimebase.store(pack({numer, denom}), std::memory_order_relaxed);
    return true;
}

mach_timebase_info_data_t timebase() MACH_TIME_NONBLOCKING {
    const uint64_t packed = packedTimebase.load(std::memory_order_relaxed);
    return {static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed & 0xffffffffu)};
}

// 128-bit products: an uptime of years times a factor of up to a million does not fit in 64 bits.
uint64_t ticksToNanos(uint64_t ticks) MACH_TIME_NONBLOCKING {
    const auto t = timebase();
    return static_cast<uint64_t>(static_cast<Wide>(ticks) * t.numer / t.denom);
}

uint64_t ticksToNanosUp(uint64_t ticks) MACH_TIME_NONBLOCKING {
    const auto t = timebase();
    return static_cast<uint64_t>((static_cast<Wide>(ticks) * t.numer + t.denom - 1) / t.denom);
}

uint64_t nanosToTicks(uint64_t nanos) MACH_TIME_NONBLOCKING {
    const auto t = timebase();
    return static_cast<uint64_t>(static_cast<Wide>(nanos) * t.denom / t.numer);
}

double ticksPerSecond() MACH_TIME_NONBLOCKING {
    const auto t = timebase();
    return 1e9 * static_cast<double>(t.denom) / static_cast<double>(t.numer);
}

} // namespace machtime

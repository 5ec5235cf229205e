#include <CoreAudio/HostTime.h>

#include <atomic>
#include <ctime>

namespace {

UInt64 systemUptime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<UInt64>(ts.tv_sec) * 1'000'000'000ull + static_cast<UInt64>(ts.tv_nsec);
}

// Relaxed is enough: the pointer is the only shared state, and every clock it names is thread-safe.
std::atomic<coreaudio::UptimeClock> installedClock{nullptr};

} // namespace

extern "C" UInt64 AudioGetCurrentHostTime(void) {
    const coreaudio::UptimeClock clock = installedClock.load(std::memory_order_relaxed);
    return clock ? clock() : systemUptime();
}

extern "C" UInt64 AudioConvertHostTimeToNanos(UInt64 inHostTime) {
    return inHostTime;
}
extern "C" UInt64 AudioConvertNanosToHostTime(UInt64 inNanos) {
    return inNanos;
}

namespace coreaudio {
void installUptimeClock(UptimeClock clock) {
    installedClock.store(clock, std::memory_order_relaxed);
}
} // namespace coreaudio

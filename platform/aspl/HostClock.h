// Internal: the uptime clock in nanoseconds (host ticks on this platform), readable on real-time threads.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <ctime>

namespace aspl {

#if defined(__clang__)
#pragma clang diagnostic push
// clock_gettime on CLOCK_MONOTONIC is answered from the vDSO without entering the kernel.
#pragma clang diagnostic ignored "-Wfunction-effects"
#endif
inline UInt64 hostClockNow() TOLVI_NONBLOCKING {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<UInt64>(ts.tv_sec) * 1'000'000'000ull + static_cast<UInt64>(ts.tv_nsec);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace aspl
